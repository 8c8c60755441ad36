package net.fernwatch.launcher;

// A main class whose main method ends with an exception.
public class Main {
  public static void main(String[] args) {
    throw new IllegalStateException("launcher main failed on purpose");
  }
}
