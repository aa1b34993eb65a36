// Import patching for ELF modules loaded by the dynamic linker.
//
//   dlopen handle --dlinfo--> link_map (l_addr, l_ld)
//        --dl_iterate_phdr--> program headers: PT_LOAD ranges, PT_GNU_RELRO
//   PT_DYNAMIC: DT_SYMTAB, DT_STRTAB/DT_STRSZ, DT_JMPREL/DT_PLTRELSZ/DT_PLTREL,
//               DT_RELA/DT_RELASZ, DT_REL/DT_RELSZ
//   each JUMP_SLOT or GLOB_DAT relocation whose symbol name is the wanted one
//        -> GOT slot at l_addr + r_offset
//
// The GOT of a module linked with RELRO is read-only once relocated, so each
// write is bracketed by mprotect: writable for the write, then the page's old
// protection (from /proc/self/maps, else from the RELRO range) again.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/import_patch.hpp"

namespace platform {
namespace {

#if defined(__x86_64__)
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_AARCH64_GLOB_DAT;
#elif defined(__i386__)
constexpr unsigned kJumpSlot = R_386_JMP_SLOT;
constexpr unsigned kGlobDat = R_386_GLOB_DAT;
#else
#define TARVO_NO_IMPORT_PATCH 1
#endif

#if defined(__LP64__)
#define TARVO_R_SYM ELF64_R_SYM
#define TARVO_R_TYPE ELF64_R_TYPE
#else
#define TARVO_R_SYM ELF32_R_SYM
#define TARVO_R_TYPE ELF32_R_TYPE
#endif

struct Image {
  uintptr_t base = 0;           // l_addr: load bias
  const ElfW(Dyn)* dynamic = nullptr;
  const ElfW(Phdr)* phdrs = nullptr;
  size_t phnum = 0;
};

struct Search {
  const link_map* map;
  std::optional<Image> found;
};

// The loaded image whose load bias and dynamic section are the link map's.
std::optional<Image> image_of(void* module) {
  if (module == nullptr) return std::nullopt;
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return std::nullopt;
  Search search{map, std::nullopt};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->map->l_addr) return 0;
        for (size_t i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_DYNAMIC) continue;
          if (info->dlpi_addr + ph.p_vaddr != reinterpret_cast<uintptr_t>(s->map->l_ld)) continue;
          s->found = Image{info->dlpi_addr, s->map->l_ld, info->dlpi_phdr, info->dlpi_phnum};
          return 1;
        }
        return 0;
      },
      &search);
  return search.found;
}

class Reader {
 public:
  explicit Reader(const Image& image) : image_(image) {
    for (size_t i = 0; i < image.phnum; ++i) {
      const ElfW(Phdr)& ph = image.phdrs[i];
      if (ph.p_type == PT_LOAD) {
        uintptr_t start = image.base + ph.p_vaddr;
        uintptr_t end = start + ph.p_memsz;
        if (lo_ == 0 || start < lo_) lo_ = start;
        if (end > hi_) hi_ = end;
      } else if (ph.p_type == PT_GNU_RELRO) {
        relro_start_ = page_down(image.base + ph.p_vaddr);
        relro_end_ = page_down(image.base + ph.p_vaddr + ph.p_memsz);
      }
    }
  }

  // Dynamic entries hold addresses already relocated by the loader, except in
  // images whose dynamic section is read-only (such as the vDSO).
  uintptr_t address(ElfW(Addr) value) const {
    if (inside(value)) return value;
    if (inside(image_.base + value)) return image_.base + value;
    return 0;
  }
  bool inside(uintptr_t p) const { return p >= lo_ && p < hi_; }
  bool in_relro(uintptr_t page) const { return page >= relro_start_ && page < relro_end_; }

  static uintptr_t page_down(uintptr_t p) {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return p & ~(size - 1);
  }

 private:
  const Image& image_;
  uintptr_t lo_ = 0, hi_ = 0;
  uintptr_t relro_start_ = 0, relro_end_ = 0;
};

#ifndef TARVO_NO_IMPORT_PATCH
struct Tables {
  const ElfW(Sym)* symtab = nullptr;
  const char* strtab = nullptr;
  size_t strsz = 0;
};

template <class Rel>
void collect(const Reader& reader, const Image& image, const Tables& t, uintptr_t table,
             size_t size, std::string_view name, std::vector<void**>& out) {
  if (table == 0) return;
  const auto* rel = reinterpret_cast<const Rel*>(table);
  for (size_t i = 0; i < size / sizeof(Rel); ++i) {
    unsigned type = TARVO_R_TYPE(rel[i].r_info);
    if (type != kJumpSlot && type != kGlobDat) continue;
    size_t sym = TARVO_R_SYM(rel[i].r_info);
    if (sym == 0) continue;
    size_t offset = t.symtab[sym].st_name;
    if (offset >= t.strsz) continue;
    const char* symbol = t.strtab + offset;
    if (strnlen(symbol, t.strsz - offset) != name.size()) continue;
    if (std::memcmp(symbol, name.data(), name.size()) != 0) continue;
    uintptr_t slot = image.base + rel[i].r_offset;
    if (!reader.inside(slot) || slot % alignof(void*) != 0) continue;
    out.push_back(reinterpret_cast<void**>(slot));
  }
}
#endif

// The protection of the mapping holding `page`, as /proc/self/maps shows it.
std::optional<int> mapped_protection(uintptr_t page) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return std::nullopt;
  std::optional<int> found;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3) continue;
    if (page < start || page >= end) continue;
    int prot = PROT_NONE;
    if (perms[0] == 'r') prot |= PROT_READ;
    if (perms[1] == 'w') prot |= PROT_WRITE;
    if (perms[2] == 'x') prot |= PROT_EXEC;
    found = prot;
    break;
  }
  std::fclose(maps);
  return found;
}

bool write_slot(const Reader& reader, void** slot, void* replacement) {
  uintptr_t page = Reader::page_down(reinterpret_cast<uintptr_t>(slot));
  int old = mapped_protection(page).value_or(reader.in_relro(page) ? PROT_READ
                                                                    : PROT_READ | PROT_WRITE);
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  bool was_writable = (old & PROT_WRITE) != 0;
  if (!was_writable && mprotect(reinterpret_cast<void*>(page), size, old | PROT_WRITE) != 0) {
    return false;
  }
  __atomic_store_n(slot, replacement, __ATOMIC_SEQ_CST);
  if (!was_writable) mprotect(reinterpret_cast<void*>(page), size, old);
  return true;
}

}  // namespace

std::vector<void**> import_slots(void* module, std::string_view import_name) {
  std::vector<void**> slots;
#ifndef TARVO_NO_IMPORT_PATCH
  if (import_name.empty()) return slots;
  std::optional<Image> image = image_of(module);
  if (!image) return slots;
  Reader reader(*image);

  Tables tables;
  uintptr_t jmprel = 0, rela = 0, rel = 0;
  size_t pltrelsz = 0, relasz = 0, relsz = 0;
  ElfW(Sxword) pltrel = DT_RELA;
  for (const ElfW(Dyn)* d = image->dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: tables.symtab = reinterpret_cast<const ElfW(Sym)*>(reader.address(d->d_un.d_ptr)); break;
      case DT_STRTAB: tables.strtab = reinterpret_cast<const char*>(reader.address(d->d_un.d_ptr)); break;
      case DT_STRSZ: tables.strsz = d->d_un.d_val; break;
      case DT_JMPREL: jmprel = reader.address(d->d_un.d_ptr); break;
      case DT_PLTRELSZ: pltrelsz = d->d_un.d_val; break;
      case DT_PLTREL: pltrel = static_cast<ElfW(Sxword)>(d->d_un.d_val); break;
      case DT_RELA: rela = reader.address(d->d_un.d_ptr); break;
      case DT_RELASZ: relasz = d->d_un.d_val; break;
      case DT_REL: rel = reader.address(d->d_un.d_ptr); break;
      case DT_RELSZ: relsz = d->d_un.d_val; break;
      default: break;
    }
  }
  if (tables.symtab == nullptr || tables.strtab == nullptr || tables.strsz == 0) return slots;

  if (pltrel == DT_RELA) {
    collect<ElfW(Rela)>(reader, *image, tables, jmprel, pltrelsz, import_name, slots);
  } else {
    collect<ElfW(Rel)>(reader, *image, tables, jmprel, pltrelsz, import_name, slots);
  }
  collect<ElfW(Rela)>(reader, *image, tables, rela, relasz, import_name, slots);
  collect<ElfW(Rel)>(reader, *image, tables, rel, relsz, import_name, slots);
  // Some linkers let the DT_RELA range cover the PLT relocations too.
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
#else
  (void)module;
  (void)import_name;
#endif
  return slots;
}

bool patch_import(void* module, std::string_view import_name, void* replacement) {
  std::optional<Image> image = image_of(module);
  if (!image) return false;
  Reader reader(*image);
  // One patcher at a time: two writers toggling the same page's protection
  // could leave it writable or cut the other's write short.
  static std::mutex patching;
  std::lock_guard<std::mutex> hold(patching);
  bool written = false;
  for (void** slot : import_slots(module, import_name)) {
    written = write_slot(reader, slot, replacement) || written;
  }
  return written;
}

}  // namespace platform
