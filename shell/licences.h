#pragma once
#include <string>

namespace kestro {

// The licence notices of the libraries this build links (error 100000, /info), Shift-JIS.
std::string licence_notices();

}  // namespace kestro
