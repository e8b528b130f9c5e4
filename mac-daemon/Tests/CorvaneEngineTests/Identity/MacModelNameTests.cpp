#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "CorvaneEngine/Identity/MacModelName.h"

using namespace corvane;

TEST(MacModelName, ProductNameThenDeviceTreeModelThenMac) {
  const auto root = std::filesystem::temp_directory_path() / ("model-name-" + std::to_string(::getpid()));
  const auto product = root / "sys/class/dmi/id/product_name";
  const auto model = root / "sys/firmware/devicetree/base/model";
  std::filesystem::create_directories(product.parent_path());
  std::filesystem::create_directories(model.parent_path());
  auto put = [](const std::filesystem::path& file, const std::string& text) {
    if (text == "<none>") {
      std::filesystem::remove(file);
      return;
    }
    std::ofstream(file, std::ios::binary) << text;
  };
  struct Case {
    std::string product, model, want;
  };
  const Case cases[] = {
      {"MacBook Pro\n", "<none>", "MacBook Pro"},
      {"  Standard PC (Q35 + ICH9, 2009) \n", std::string("Raspberry Pi 5\0", 15), "Standard PC (Q35 + ICH9, 2009)"},
      {" \n", std::string("Raspberry Pi 5 Model B Rev 1.0\0", 31), "Raspberry Pi 5 Model B Rev 1.0"},
      // Bytes that are not UTF-8 are replaced; Unicode blanks and zero characters go from the ends.
      {std::string("Caf\xE9 Board\0\n", 12), "<none>", "Caf\uFFFD Board"},
      {std::string("\u00a0\0Board X\u2003\0", 14), "<none>", "Board X"},
      {"<none>", std::string("\0\0", 2), "Mac"},
      {"<none>", "<none>", "Mac"},
  };
  for (const auto& c : cases) {
    put(product, c.product);
    put(model, c.model);
    EXPECT_EQ(MacModelName::read(root), c.want) << c.product;
  }
  std::filesystem::remove_all(root);
}
