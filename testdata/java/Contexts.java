// One clone (a call of cloneN) in each kind of context the Java rules tell
// apart; an if inside a while; a try with a catch and a finally.
class Contexts {
  Object lock = new Object();

  void run(int a, int b, int c, int d, boolean e, int f, int g, boolean h, boolean i, int j) throws Exception {
    if (a < b) {
      clone0();
    }
    if (c == d) {
      clone1();
    }
    while (e) {
      clone2();
      if (f < g) {
        clone3();
      }
    }
    for (; h; ) {
      clone4();
    }
    do {
      clone5();
    } while (i);
    switch (j) {
      default:
        clone6();
    }
    synchronized (lock) {
      clone7();
    }
    try {
      clone8();
    } catch (IllegalStateException problem) {
      clone9();
    } finally {
      clone10();
    }
    clone12();
    throw clone11();
  }
}
