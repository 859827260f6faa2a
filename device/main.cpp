#include <iostream>

#include "device/DeviceCommandLine.h"

int main(int argc, char** argv) {
  device::DeviceCommandLine commandLine(std::cout, std::cerr);
  return commandLine.run(std::vector<std::string>(argv + 1, argv + argc));
}
