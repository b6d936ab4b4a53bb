#pragma once
// The update public key built into the program: the Base64 of the maker's minisign
// public-key file (152 characters), given at configure time. It is never read from the
// environment or the database. Empty (a build without a key) refuses every update with
// "Clé publique invalide".

#include <string_view>

#ifndef REMDEX_UPDATE_PUBLIC_KEY
#define REMDEX_UPDATE_PUBLIC_KEY ""
#endif

namespace remdex {

inline constexpr std::string_view built_in_update_public_key = REMDEX_UPDATE_PUBLIC_KEY;

}  // namespace remdex
