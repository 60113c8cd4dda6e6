// What the site icons need of the main window: its tabs and the address
// box. The window implements it. Main thread only.
#pragma once

#include <QString>

class TSiteIconHost {
 public:
  virtual ~TSiteIconHost() = default;

  // The tabs in their order: how many, the address tab Index shows (empty
  // for none), its icon (an index of the shared icon list) and whether it is
  // the active tab.
  virtual int IconTabCount() const = 0;
  virtual QString IconTabUrl(int Index) const = 0;
  virtual int IconTabImage(int Index) const = 0;
  virtual void SetIconTabImage(int Index, int Image) = 0;
  virtual bool IconTabActive(int Index) const = 0;
  // The address box's picture Name ("page") becomes icon Index of the
  // shared icon list.
  virtual void SetAddressIcon(const QString &Name, int Index) = 0;
  // The tab row is painted again after its icons changed.
  virtual void IconTabsChanged() = 0;
};
