// The separately compiled implementation of Asio and Beast (BOOST_*_SEPARATE_COMPILATION), TLS
// included (push delivery speaks https).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
