// macOS desktop services through Cocoa: the standard application menu with its Window and Help
// menus handed to the system, the dock badge and the dock's attention requests.
#import <AppKit/AppKit.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QWidget>

#include "platform.h"

namespace zelto {
namespace {

NSMenuItem* item(NSString* title, SEL action, NSString* key, NSEventModifierFlags mask = NSEventModifierFlagCommand) {
  NSMenuItem* i = [[NSMenuItem alloc] initWithTitle:title action:action keyEquivalent:key];
  i.keyEquivalentModifierMask = mask;
  return i;
}

NSMenuItem* submenu(NSMenu* bar, NSString* title) {
  NSMenuItem* holder = [[NSMenuItem alloc] initWithTitle:title action:nil keyEquivalent:@""];
  NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
  holder.submenu = menu;
  [bar addItem:holder];
  return holder;
}

class MacPlatform final : public Platform {
 public:
  void installApplicationMenu(QWidget*) override {
    NSString* name = @"Zelto Chat";
    NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];

    NSMenu* app = submenu(bar, name).submenu;
    [app addItem:item([@"About " stringByAppendingString:name], @selector(orderFrontStandardAboutPanel:), @"")];
    [app addItem:[NSMenuItem separatorItem]];
    NSMenuItem* services = [[NSMenuItem alloc] initWithTitle:@"Services" action:nil keyEquivalent:@""];
    services.submenu = [[NSMenu alloc] initWithTitle:@"Services"];
    NSApp.servicesMenu = services.submenu;
    [app addItem:services];
    [app addItem:[NSMenuItem separatorItem]];
    [app addItem:item([@"Hide " stringByAppendingString:name], @selector(hide:), @"h")];
    [app addItem:item(@"Hide Others", @selector(hideOtherApplications:), @"h",
                      NSEventModifierFlagCommand | NSEventModifierFlagOption)];
    [app addItem:item(@"Show All", @selector(unhideAllApplications:), @"")];
    [app addItem:[NSMenuItem separatorItem]];
    [app addItem:item([@"Quit " stringByAppendingString:name], @selector(terminate:), @"q")];

    NSMenu* file = submenu(bar, @"File").submenu;
    [file addItem:item(@"Close Window", @selector(performClose:), @"w")];

    NSMenu* edit = submenu(bar, @"Edit").submenu;
    [edit addItem:item(@"Undo", @selector(undo:), @"z")];
    [edit addItem:item(@"Redo", @selector(redo:), @"Z")];
    [edit addItem:[NSMenuItem separatorItem]];
    [edit addItem:item(@"Cut", @selector(cut:), @"x")];
    [edit addItem:item(@"Copy", @selector(copy:), @"c")];
    [edit addItem:item(@"Paste", @selector(paste:), @"v")];
    [edit addItem:item(@"Select All", @selector(selectAll:), @"a")];

    NSMenu* view = submenu(bar, @"View").submenu;
    [view addItem:item(@"Enter Full Screen", @selector(toggleFullScreen:), @"f",
                       NSEventModifierFlagCommand | NSEventModifierFlagControl)];

    NSMenu* window = submenu(bar, @"Window").submenu;
    [window addItem:item(@"Minimize", @selector(performMiniaturize:), @"m")];
    NSApp.windowsMenu = window;

    NSMenu* help = submenu(bar, @"Help").submenu;
    NSApp.helpMenu = help;

    NSApp.mainMenu = bar;
  }

  void setBadgeCount(std::optional<qint64> count) override {
    NSApp.dockTile.badgeLabel = count && *count > 0 ? [NSString stringWithFormat:@"%lld", *count] : nil;
  }

  void setOverlayIcon(const std::optional<QImage>&) override {}

  void requestUserAttention(QWidget*, std::optional<Attention> kind) override {
    static NSInteger pending = 0;
    if (!kind) {
      if (pending) [NSApp cancelUserAttentionRequest:pending];
      pending = 0;
      return;
    }
    pending = [NSApp requestUserAttention:*kind == Attention::Critical ? NSCriticalRequest : NSInformationalRequest];
  }

  bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

  bool revealItem(const QString& path) override {
    QFileInfo info(path);
    if (!info.exists()) return false;
    NSURL* url = [NSURL fileURLWithPath:info.absoluteFilePath().toNSString()];
    [[NSWorkspace sharedWorkspace] activateFileViewerSelectingURLs:@[ url ]];
    return true;
  }
};

}  // namespace

std::unique_ptr<Platform> makePlatform() { return std::make_unique<MacPlatform>(); }

}  // namespace zelto
