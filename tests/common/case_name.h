// A table case's name as a gtest parameter name: letters and digits kept, each
// run of anything else as one '_', none at the end.
#ifndef SONVEX_CASE_NAME_H
#define SONVEX_CASE_NAME_H

#include <gtest/gtest.h>

#include <string>

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

#endif
