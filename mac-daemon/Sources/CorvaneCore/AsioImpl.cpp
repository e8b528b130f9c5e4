// The compiled part of Asio (and of its TLS layer) lives here once; every
// other file sees only declarations, which keeps their compile time down.
#if defined(BOOST_ASIO_SEPARATE_COMPILATION)
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#endif
