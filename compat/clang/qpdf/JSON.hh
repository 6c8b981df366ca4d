// Stands in for QPDF's own JSON.hh when clang compiles the library.
//
// QPDF 11.3's JSON.hh does not compile with clang in C++20 mode against
// libstdc++ 12: the defaulted virtual destructor of its nested JSON_array
// instantiates std::vector<JSON> while JSON is still incomplete. Ovlix never
// uses QPDF's JSON; the other QPDF headers only name the class in function
// declarations, for which a declaration is enough.
#ifndef JSON_HH
#define JSON_HH

class JSON;

#endif  // JSON_HH
