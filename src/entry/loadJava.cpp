/*
 * Carries out one complete Java start through a JavaStart object that lives only for this call.
 */
#include "entry/loadJava.h"

#include "entry/JavaStart.h"

void dummyCallback(void* /*info*/) {}

void loadJava(File& library, File& javaHome, LogFile& log, Settings& settings,
              Platform* /*platform*/) {
  JavaStart start(library, javaHome, settings);
  start.run(log);
}
