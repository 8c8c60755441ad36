#pragma once

#include <string>

struct ProxyConfig {};

// The process-wide proxy record. On this platform nothing fills it: the
// transport honours the environment's proxy settings itself.
class ProxyInformation {
 public:
  static ProxyInformation instance;

  std::string autoConfigUrl;
  std::string manualProxy;
  std::string bypassList;

  void _fetchProxyAutoConfigURL(ProxyConfig& config);
  void _fetchManualProxy(ProxyConfig& config);
  void _fetchProxyBypassList(ProxyConfig& config);
};
