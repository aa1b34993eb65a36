/*
 * find scans the entries in order; add calls it first, so a duplicate name throws before anything
 * is stored.
 */
#include "core/command_table.hpp"

#include <stdexcept>

namespace core {

void CommandTable::add(CommandSpec entry) {
  if (find(entry.name)) throw std::logic_error("command " + entry.name + " is listed twice");
  specs_.push_back(std::move(entry));
}

const CommandSpec* CommandTable::find(const std::string& name) const {
  for (const CommandSpec& entry : specs_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace core
