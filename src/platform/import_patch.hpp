#pragma once
// Rewrites a loaded module's import entries so that its calls of one imported
// function land in a replacement of ours.
//
//   Windows (PE):  the module's import address table entry of a function
//                  imported by name (ordinal imports are never matched).
//   Linux (ELF):   the module's GOT slots bound by its JUMP_SLOT (calls) and
//                  GLOB_DAT (address taken) relocations against the symbol.
//
// Names compare whole: "dlsym" matches neither "dls" nor "dlsym_r". ELF
// symbol versions are not part of the name, so "dlsym" matches the import
// whatever version of it the module was linked against.
#include <string_view>
#include <vector>

namespace platform {

// The import entries of `module` (HMODULE on Windows, a dlopen handle
// elsewhere) that hold the address of `import_name`. PE: the first by-name
// match only; ELF: every matching slot. Empty for a null or unreadable module.
std::vector<void**> import_slots(void* module, std::string_view import_name);

// Writes `replacement` into the entries found by import_slots, making each
// writable for the write and putting its old protection back. True when at
// least one entry was rewritten.
bool patch_import(void* module, std::string_view import_name, void* replacement);

}  // namespace platform
