// The compiled part of Beast lives here once; every other file sees only
// declarations.
#if defined(BOOST_BEAST_SEPARATE_COMPILATION)
#include <boost/beast/src.hpp>
#endif
