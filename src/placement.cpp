/*
 * Builds, as text, the preprocessor lines that precede an array's definition in the generated
 * source. The choice between compilers is left to the #if chain in that text, so the result
 * depends on the array alone. The guard against a comma in the section name comes first, then one
 * branch for each compiler family, and an #error closes the chain.
 */
#include "placement.hpp"

#include "error.hpp"

namespace pgmembed {

std::string segment_guard(const form_array& array) {
    if (!array.section || array.section->find(',') == std::string_view::npos)
        return {};
    std::string text;
    reserve(text, 256 + array.section->size());
    text.append("#if !(defined(__APPLE__) && defined(__MACH__))\n#error \"section ")
        .append(*array.section)
        .append(" names a Mach-O segment and its section, and this target is not Mach-O: "
                "convert the image again with a section name without a comma\"\n#endif\n");
    return text;
}

std::string placement(const form_array& array) {
    // An align of 0 means that none was asked for. Past this return at least one request is set,
    // so neither the attribute list nor the #error message can come out empty.
    if (array.align == 0 && !array.section)
        return {};
    const std::string align = std::to_string(array.align);
    const std::string_view name = array.name;
    std::string text = segment_guard(array);
    reserve(text,
            text.size() + 512 + 3 * name.size() + 4 * (array.section ? array.section->size() : 0));
    text += "#if defined(_MSC_VER)\n";
    if (array.section) {
        // The section takes its access from the pragma, and the compiler refuses an object
        // whose own access differs.
        text.append("#pragma section(\"").append(*array.section);
        text.append(array.read_only ? "\", read)\n" : "\", read,write)\n");
        text.append("__declspec(allocate(\"").append(*array.section).append("\"))");
        // With an alignment, its __declspec follows on the same line and brings the newline.
        text += array.align != 0 ? " " : "\n";
    }
    if (array.align != 0)
        text.append("__declspec(align(").append(align).append("))\n");
    // GCC and Clang make the section "a" for a const object and "aw" for a writable one.
    text += "#elif defined(__GNUC__) || defined(__clang__)\n__attribute__((";
    // An align of 16 with section "tbl" gives __attribute__((aligned(16), section("tbl"))).
    if (array.align != 0)
        text.append("aligned(").append(align).append(")").append(array.section ? ", " : "");
    if (array.section)
        text.append("section(\"").append(*array.section).append("\")");
    text += "))\n";
    // Standard alignas cannot name a section, so a section request falls through to the #error.
    // Without a section, align is nonzero here.
    if (!array.section) {
        text.append("#elif defined(__cplusplus) && __cplusplus >= 201103L\nalignas(").append(align);
        text.append(")\n#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && "
                    "__STDC_VERSION__ >= 201112L\n_Alignas(")
            .append(align)
            .append(")\n");
    }
    text.append("#else\n#error \"this compiler is not known to ");
    if (array.align != 0)
        text.append("align ").append(name).append(" to ").append(align).append(" bytes");
    if (array.align != 0 && array.section)
        text += " or to ";
    if (array.section)
        text.append("put ").append(name).append(" in section ").append(*array.section);
    text += "\"\n#endif\n";
    return text;
}

} // namespace pgmembed
