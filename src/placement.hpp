#pragma once

#include "form.hpp"

#include <string>

namespace pgmembed {

// The lines that go before the definition of the array to align it and put it in its section,
// in the spelling each compiler knows; nothing without either. A compiler that knows none of
// them stops at an #error, so that a request is never dropped. Only the definition carries them:
// the header's declarations need not (C11 6.7.5, C++11 [dcl.align]), so it is the same whatever
// the placement. The forms of C definitions take them; --cxx-strings places the array itself.
std::string placement(const form_array& array);

// Where the section holds a ',', which names a Mach-O segment and its section: an #error on every
// other target. GNU as for ELF would read ",1" as a subsection, and no COFF tool takes a comma.
// Every form puts it first in the array's definition.
std::string segment_guard(const form_array& array);

} // namespace pgmembed
