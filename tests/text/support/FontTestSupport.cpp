// The text tests pin their fonts the way the platform tests do: the same
// helper, compiled into the text test programs.
#include "platform/support/FontTestSupport.cpp"
