/*
 * Builds the French sentence for a shape fault from its member name, expected type and two flags.
 */
#include "core/lib/json_fields.h"

namespace remdex::json_fields {

std::string french_description(const JsonShapeError& fault) {
    const std::string name = "`" + fault.member() + "`";
    // Answered before the type is looked at: a missing member never mentions what it should have
    // been.
    if (fault.missing()) return name + " manquant";
    std::string expected;
    switch (fault.expected()) {
        case Expected::text: expected = "un texte"; break;
        case Expected::integer: expected = "un entier"; break;
        case Expected::number: expected = "un nombre"; break;
        // Returns a whole sentence, because "doit être" takes no article here.
        case Expected::boolean: return name + " doit être vrai ou faux";
        case Expected::list: expected = "une liste"; break;
        case Expected::integers: return name + " doit être une liste d’entiers";
        case Expected::object: expected = "un objet"; break;
    }
    return name + " doit être " + expected + (fault.nullable() ? " ou null" : "");
}

}  // namespace remdex::json_fields
