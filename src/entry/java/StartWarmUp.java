package net.fernwatch.nativestart;

// Run by the native launcher on a thread of its own while the manifest is on
// its way: the virtual machine is made and the decision to run the launcher
// jar is not taken yet. It does what the start of nearly every jar does first,
// so that the jar's main class, once it may run, finds it done; nothing of
// the jar is defined or run here.
final class StartWarmUp {
  private StartWarmUp() {}

  static String run(String entry, int number) {
    // The application class loader opens its class path: the jar's directory
    // and manifest are read, as for the first class it will be asked for.
    ClassLoader.getSystemClassLoader().getResource(entry);
    // The first string concatenation links the invokedynamic machinery
    // (method handles, lambda forms, the classes spun for them) that every
    // later concatenation and lambda shares.
    return entry + '#' + number;
  }
}
