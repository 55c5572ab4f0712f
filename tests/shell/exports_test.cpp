// SPDX-License-Identifier: MIT
// Proves that the built module's dynamic symbol table defines `main`, a function with default
// visibility, and nothing else: no C++ symbol (template instantiations, inline functions,
// typeinfo) leaks out where it could clash with a host's or another plug-in's.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/shell/shell_host.h"

namespace veltrim::test {
namespace {

// Type, binding and visibility hold the values already unpacked from st_info and st_other, so they
// compare directly with the STT_, STB_ and STV_ constants.
struct DynamicSymbol {
    std::string name;
    unsigned char type;
    unsigned char binding;
    unsigned char visibility;
};

// Copies with memcpy because an offset taken from the file need not be aligned for T. On false,
// `out` is left untouched.
template <typename T>
bool readAt(const std::vector<char>& file, std::size_t offset, T& out) {
    // Testing the offset first keeps the subtraction from wrapping. In a 100-byte file, a 24-byte
    // symbol at offset 80 is refused, as only 20 bytes remain.
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

// The symbols that the module defines in .dynsym, read from the ELF file itself.
::testing::AssertionResult definedDynamicSymbols(const std::string& path,
                                                 std::vector<DynamicSymbol>& symbols) {
    // A path that cannot be opened yields an empty vector, which the header check below then
    // reports as not being an ELF file.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return ::testing::AssertionFailure() << path << " is not a 64-bit ELF file";
    // All headers are loaded before the search, since a symbol table's sh_link may name a section
    // that comes after it.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!readAt(file, header.e_shoff + i * header.e_shentsize, sections[i]))
            return ::testing::AssertionFailure() << "section header " << i << " is cut off";

    bool found = false;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        found = true;
        // sh_link is the index of the string table holding the names. The entry size must match
        // because the loop below steps by sizeof(Elf64_Sym).
        if (section.sh_link >= sections.size() || section.sh_entsize != sizeof(Elf64_Sym))
            return ::testing::AssertionFailure() << "malformed .dynsym";
        const Elf64_Shdr& strings = sections[section.sh_link];
        const std::size_t count = section.sh_size / sizeof(Elf64_Sym);
        for (std::size_t i = 1; i < count; ++i) {  // entry 0 is the null symbol
            Elf64_Sym symbol;
            if (!readAt(file, section.sh_offset + i * sizeof(Elf64_Sym), symbol))
                return ::testing::AssertionFailure() << "symbol " << i << " is cut off";
            if (symbol.st_shndx == SHN_UNDEF) continue;  // imported, not exported
            const std::size_t nameAt = strings.sh_offset + symbol.st_name;
            if (nameAt >= file.size()) return ::testing::AssertionFailure() << "bad name offset";
            const char* name = file.data() + nameAt;
            // strnlen stops at the end of the file, so a name without a terminator cannot be read
            // past the buffer.
            symbols.push_back({std::string(name, strnlen(name, file.size() - nameAt)),
                               static_cast<unsigned char>(ELF64_ST_TYPE(symbol.st_info)),
                               static_cast<unsigned char>(ELF64_ST_BIND(symbol.st_info)),
                               static_cast<unsigned char>(ELF64_ST_VISIBILITY(symbol.st_other))});
        }
    }
    // Without this, a file lacking the table would look like a module that exports nothing.
    if (!found) return ::testing::AssertionFailure() << path << " has no .dynsym";
    return ::testing::AssertionSuccess();
}

TEST(ExportsTest, MainIsTheOnlyExportedSymbol) {
    std::vector<DynamicSymbol> symbols;
    ASSERT_TRUE(definedDynamicSymbols(pluginPath(), symbols));
    std::vector<std::string> names;
    for (const DynamicSymbol& s : symbols) names.push_back(s.name);
    // Comparing the whole list catches extra, missing and repeated names alike. It must be an
    // ASSERT, because symbols[0] below needs exactly this one entry to exist.
    ASSERT_EQ(names, std::vector<std::string>{"main"});
    EXPECT_EQ(symbols[0].type, STT_FUNC);
    EXPECT_EQ(symbols[0].binding, STB_GLOBAL);
    EXPECT_EQ(symbols[0].visibility, STV_DEFAULT);
}

}  // namespace
}  // namespace veltrim::test
