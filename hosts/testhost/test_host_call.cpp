// Calls the mexFunction linked into the same program (the unit tests).
#include "hosts/testhost/test_host.h"

namespace testhost {

CallResult callMexFunction(Session& session, int nlhs, const std::vector<const mxArray*>& inputs) {
    return callMexFunctionWith(&mexFunction, session, nlhs, inputs);
}

}  // namespace testhost
