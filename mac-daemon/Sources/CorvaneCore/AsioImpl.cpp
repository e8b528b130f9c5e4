// The compiled part of Asio (and of its TLS layer) lives here once; every
// other file sees only declarations, which keeps their compile time down.
// The core-only build, where a few files use Asio, leaves the switch off and
// this file empty.
#if defined(BOOST_ASIO_SEPARATE_COMPILATION)
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#endif
