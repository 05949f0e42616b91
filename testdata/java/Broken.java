class Broken {
  void m() {
    if (a) }
  }
}
