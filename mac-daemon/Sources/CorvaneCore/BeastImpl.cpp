// The compiled part of Beast lives here once; every other file sees only
// declarations. The core-only build uses no Beast and leaves this file empty.
#if defined(BOOST_BEAST_SEPARATE_COMPILATION)
#include <boost/beast/src.hpp>
#endif
