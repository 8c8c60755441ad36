package net.fernwatch.launcher;

// A main class that has no static main(String[]).
public class Main {
  public static void main(String name, int count) {}

  public void main(String[] args) {}
}
