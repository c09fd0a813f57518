// A switch that makes operator new fail on demand inside the unit test binary, so that
// the registry's answers to memory exhaustion can be tried at every allocation it makes.
#ifndef COLLIDE3D_TESTS_UNIT_ALLOC_FAILURE_H
#define COLLIDE3D_TESTS_UNIT_ALLOC_FAILURE_H

namespace alloc_failure {

// Lets the next `allowed` allocations succeed; every one after them throws
// std::bad_alloc (or gives null for the nothrow forms) until disarm().
void arm(long allowed);
void disarm();
// Allocations attempted since the last arm(), failed ones included.
long attempts();

}  // namespace alloc_failure

#endif
