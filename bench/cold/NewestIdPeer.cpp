// The yardstick for listing the newest clip from a fresh process: the index read whole and parsed
// the plain way, into nlohmann::json's DOM, then the newest clip's id printed.
// cold_newest_id_peer INDEX
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cold_newest_id_peer INDEX\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const nlohmann::json index = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!index.is_array()) {
    std::fprintf(stderr, "not an index\n");
    return 1;
  }
  // The newest is the latest createdAt, the first in file order among equals.
  const nlohmann::json* newest = nullptr;
  for (const nlohmann::json& clip : index) {
    if (!newest || clip.at("createdAt").get<double>() > newest->at("createdAt").get<double>()) {
      newest = &clip;
    }
  }
  if (newest) std::printf("%s\n", newest->at("id").get<std::string>().c_str());
  return 0;
}
