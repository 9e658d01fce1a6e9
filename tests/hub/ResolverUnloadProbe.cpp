// The resolver built into a library of its own, as a host loads the plug-in, for the test of a
// host that unloads it while a lookup still waits on the name server. Only these functions are
// visible outside; everything else binds inside the library.
#include "hub/HostResolver.h"

extern "C"
{
    using ProbeLookup = void (*) (void* context);

    // Starts a lookup that calls lookup (context) on its thread, gives up waiting at once and
    // destroys the resolver: the lookup's thread is all that is left. 1 when it was abandoned.
    __attribute__ ((visibility ("default"))) int grovikProbeAbandonLookup (ProbeLookup lookup, void* context)
    {
        HostResolver resolver ([lookup, context] (const std::string&) -> std::optional<Poco::Net::IPAddress> {
            lookup (context);
            return std::nullopt;
        });

        return resolver.resolve ("studio-hub", std::chrono::milliseconds (0)).status == HostResolver::Status::Pending ? 1 : 0;
    }

    __attribute__ ((visibility ("default"))) int grovikProbeIsPinned()
    {
        return HostResolver::isCodePinned() ? 1 : 0;
    }
}
