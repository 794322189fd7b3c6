// Boost.URL compiled into this package, so that no Boost library has to be linked (the Windows
// cross build has none).
#include <boost/url/src.hpp>
