/*
 * Maps an output_form to its form's single static instance, which callers borrow and never free.
 */
#include "form.hpp"

#include "form_cxx_strings.hpp"
#include "form_numbers.hpp"
#include "form_strings.hpp"

namespace pgmembed {

const form& form_of(output_form value) {
    switch (value) {
    case output_form::strings:
        return strings_form();
    case output_form::cxx_strings:
        return cxx_strings_form();
    case output_form::numbers:
        break;
    }
    // Reached by numbers and by any value outside the enumerators.
    return numbers_form();
}

} // namespace pgmembed
