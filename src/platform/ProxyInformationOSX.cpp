/*
 * Defines the one shared proxy record and three fetch steps that leave it untouched.
 */
#include "platform/ProxyInformationOSX.h"

ProxyInformation ProxyInformation::instance;

void ProxyInformation::_fetchProxyAutoConfigURL(ProxyConfig& /*config*/) {}

void ProxyInformation::_fetchManualProxy(ProxyConfig& /*config*/) {}

void ProxyInformation::_fetchProxyBypassList(ProxyConfig& /*config*/) {}
