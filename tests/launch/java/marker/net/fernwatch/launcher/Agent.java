package net.fernwatch.launcher;

// An agent in the jar (named by its manifest's Premain-Class): leaves
// "agent-ran.txt" when a machine loads it, which happens while the machine
// is made when the environment asks for it with -javaagent.
public class Agent {
  public static void premain(String options) {
    Marks.leave("agent-ran.txt", "premain");
  }
}
