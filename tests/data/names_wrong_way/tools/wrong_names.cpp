// A second source file named as one under src/: the naming check refuses it.
