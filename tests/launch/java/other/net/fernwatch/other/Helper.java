package net.fernwatch.other;

// A jar that holds some class, but not the launcher's main class.
public class Helper {
  public static void main(String[] args) {}
}
