// SPDX-License-Identifier: MIT
#include "drivers/sdl/import_redirect.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace zirlep3::sdl {

namespace {

#if defined(__x86_64__)
// Makes one loaded library call a replacement for a function it imports, by overwriting the
// pointers it reaches that function through. redirect_import puts the request into a Search, and
// dl_iterate_phdr passes loaded objects to visit until one has a matching file name. For that
// object read_tables finds the symbols and relocation tables, and rewrite_slots goes through them,
// patching each matching slot by way of rewrite. Search takes the request in and brings the count
// of patched slots back.
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT, kGlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT, kGlobalData = R_AARCH64_GLOB_DAT;
#elif defined(__i386__)
constexpr unsigned kJumpSlot = R_386_JMP_SLOT, kGlobalData = R_386_GLOB_DAT;
#elif defined(__arm__)
constexpr unsigned kJumpSlot = R_ARM_JUMP_SLOT, kGlobalData = R_ARM_GLOB_DAT;
#else
// With no relocation types known, rewrite_slots compiles to nothing, the count stays 0 and
// redirect_import returns false.
#define ZIRLEP3_NO_IMPORT_REDIRECT 1
#endif

#if defined(__LP64__)
// r_info packs a symbol index and a relocation type into one number, split at bit 32 in 64-bit ELF
// and at bit 8 in 32-bit ELF.
#define ZIRLEP3_R_SYM ELF64_R_SYM
#define ZIRLEP3_R_TYPE ELF64_R_TYPE
#else
#define ZIRLEP3_R_SYM ELF32_R_SYM
#define ZIRLEP3_R_TYPE ELF32_R_TYPE
#endif

struct Search {
  const char* library;
  const char* symbol;
  void* replacement;
  int slots = 0;
  bool found_library = false;
};

// The loader has already relocated most entries of the dynamic section in
// place; on the architectures where it leaves them as in the file, they are
// offsets from the load address.
std::uintptr_t address(ElfW(Addr) base, ElfW(Addr) value) { return value < base ? base + value : value; }

// Writes `replacement` into the import slot at `slot`. A slot in the part the
// loader made read-only after relocation is made writable for the write only.
bool rewrite(void** slot, void* replacement, bool read_only_after) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // mprotect takes only a page-aligned start: with 4096-byte pages, a slot at 0x3fd8 gives 0x3000.
  auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) / page * page);
  if (::mprotect(start, page, PROT_READ | PROT_WRITE) != 0) return false;
  *slot = replacement;
  if (read_only_after) ::mprotect(start, page, PROT_READ);
  return true;
}

// Rel and Rela entries differ in size, as Rela adds an addend, but both have the two fields read
// here.
template <typename Relocation>
void rewrite_slots(const dl_phdr_info& info, const Relocation* table, std::size_t bytes, const ElfW(Sym) * symbols,
                   const char* names, Search& search, std::uintptr_t relro_begin, std::uintptr_t relro_end) {
#ifndef ZIRLEP3_NO_IMPORT_REDIRECT
  for (std::size_t i = 0; i < bytes / sizeof(Relocation); ++i) {
    const unsigned type = ZIRLEP3_R_TYPE(table[i].r_info);
    // A symbol can have a slot of either type, or both, so the loop goes on after a match.
    if (type != kJumpSlot && type != kGlobalData) continue;
    const ElfW(Sym)& symbol = symbols[ZIRLEP3_R_SYM(table[i].r_info)];
    if (std::strcmp(names + symbol.st_name, search.symbol) != 0) continue;
    const std::uintptr_t slot = info.dlpi_addr + table[i].r_offset;
    if (rewrite(reinterpret_cast<void**>(slot), search.replacement, slot >= relro_begin && slot < relro_end))
      ++search.slots;
  }
#else
  (void)info, (void)table, (void)bytes, (void)symbols, (void)names, (void)search, (void)relro_begin,
      (void)relro_end;
#endif
}

// Where the library's dynamic section says its symbols and import slots are.
struct Tables {
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  std::uintptr_t plt = 0, rela = 0, rel = 0;
  std::size_t plt_bytes = 0, rela_bytes = 0, rel_bytes = 0;
  // The PLT's table may hold either kind of entry; DT_PLTREL tells which.
  bool plt_is_rela = true;
};

Tables read_tables(const ElfW(Dyn)* dynamic, ElfW(Addr) base) {
  Tables t;
  // Tags may come in any order, so values are only gathered here; an absent table keeps address 0.
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: t.symbols = reinterpret_cast<const ElfW(Sym)*>(address(base, d->d_un.d_ptr)); break;
      case DT_STRTAB: t.names = reinterpret_cast<const char*>(address(base, d->d_un.d_ptr)); break;
      case DT_JMPREL: t.plt = address(base, d->d_un.d_ptr); break;
      case DT_PLTRELSZ: t.plt_bytes = d->d_un.d_val; break;
      case DT_PLTREL: t.plt_is_rela = d->d_un.d_val == DT_RELA; break;
      case DT_RELA: t.rela = address(base, d->d_un.d_ptr); break;
      case DT_RELASZ: t.rela_bytes = d->d_un.d_val; break;
      case DT_REL: t.rel = address(base, d->d_un.d_ptr); break;
      case DT_RELSZ: t.rel_bytes = d->d_un.d_val; break;
      default: break;
    }
  }
  return t;
}

bool is_library(const dl_phdr_info& info, const char* library) {
  const char* name = info.dlpi_name ? std::strrchr(info.dlpi_name, '/') : nullptr;
  name = name ? name + 1 : info.dlpi_name;
  // Only the beginning must match, so "libfoo.so" also finds "/usr/lib/libfoo.so.0".
  return name && std::strncmp(name, library, std::strlen(library)) == 0;
}

// Called for each loaded object; C code calls it, so nothing in it throws.
int visit(dl_phdr_info* info, std::size_t, void* data) noexcept {
  auto& search = *static_cast<Search*>(data);
  // Returning 0 moves dl_iterate_phdr on to the next object; the 1 returned further down ends the
  // search.
  if (!is_library(*info, search.library)) return 0;
  search.found_library = true;
  const ElfW(Dyn)* dynamic = nullptr;
  std::uintptr_t relro_begin = 0, relro_end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
    if (header.p_type == PT_GNU_RELRO) {
      relro_begin = info->dlpi_addr + header.p_vaddr;
      relro_end = relro_begin + header.p_memsz;
    }
  }
  if (!dynamic) return 1;
  const Tables t = read_tables(dynamic, info->dlpi_addr);
  if (!t.symbols || !t.names) return 1;
  // The first argument is a null pointer that only carries the entry type; the table itself is at
  // `at`, and 0 there means there is none.
  auto rewrite_all = [&](auto* table, std::uintptr_t at, std::size_t bytes) {
    if (at)
      rewrite_slots(*info, reinterpret_cast<decltype(table)>(at), bytes, t.symbols, t.names, search, relro_begin,
                    relro_end);
  };
  if (t.plt_is_rela)
    rewrite_all(static_cast<const ElfW(Rela)*>(nullptr), t.plt, t.plt_bytes);
  else
    rewrite_all(static_cast<const ElfW(Rel)*>(nullptr), t.plt, t.plt_bytes);
  rewrite_all(static_cast<const ElfW(Rela)*>(nullptr), t.rela, t.rela_bytes);
  rewrite_all(static_cast<const ElfW(Rel)*>(nullptr), t.rel, t.rel_bytes);
  return 1;
}

}  // namespace

bool redirect_import(const char* library, const char* symbol, void* replacement) {
  Search search{library, symbol, replacement};
  // Only objects loaded by now are visited, so the library must be loaded before this call.
  dl_iterate_phdr(visit, &search);
  return search.slots > 0;
}

}  // namespace zirlep3::sdl
