// Not our code: Boost.URL's own sources, compiled into this package so that no Boost library has
// to be linked (the Windows cross build has none). NormalizeDomain (domain.cpp) uses it.
#include <boost/url/src.hpp>
