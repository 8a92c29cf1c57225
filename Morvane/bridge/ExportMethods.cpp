// Filled in with its method group.
