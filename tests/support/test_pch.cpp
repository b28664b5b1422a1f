// Holds the tests' precompiled GoogleTest headers (cmake/mokrel.cmake); compiles to nothing.
