#include "PlimoMac/App/QmlRegistration.h"

#include "PlimoMac/Bubbles/MediaBubbleLogic.h"
#include "PlimoMac/Bubbles/MediaImage.h"
#include "PlimoMac/Bubbles/WaveformView.h"
#include "PlimoMac/Media/FileDropTarget.h"
#include "PlimoMac/Media/CircleFeed.h"
#include "PlimoMac/Conversation/ComposerCirclePreview.h"
#include "PlimoMac/Media/CirclePlayer.h"
#include "PlimoMac/Media/LocalThumbnail.h"
#include "PlimoMac/Media/PlaybackClock.h"
#include "PlimoMac/Media/VideoPoster.h"
#include "PlimoMac/Media/PhotoViewer.h"
#include "PlimoMac/Bubbles/BubbleShape.h"
#include "PlimoMac/Bubbles/HoverMachine.h"
#include "PlimoMac/Bubbles/MessageRowLogic.h"
#include "PlimoMac/Bubbles/QuoteBackdrop.h"
#include "PlimoMac/Bubbles/PackEmojiText.h"
#include "PlimoMac/Bubbles/RichBody.h"
#include "PlimoMac/Calls/CallOverlayView.h"
#include "PlimoMac/Calls/GroupCallChatView.h"
#include "PlimoMac/Calls/GroupStageView.h"
#include "PlimoMac/Calls/InvitePanelView.h"
#include "PlimoMac/Calls/GroupCallStartSheet.h"
#include "PlimoMac/Calls/GroupCallPrejoinSheet.h"
#include "PlimoMac/Calls/CallDeviceMenus.h"
#include "PlimoMac/Calls/PrejoinCameraView.h"
#include "PlimoMac/Calls/CallPalette.h"
#include "PlimoMac/Channels/ChannelFrame.h"
#include "PlimoMac/Channels/ChannelScreen.h"
#include "PlimoMac/Channels/CommentsPaneView.h"
#include "PlimoMac/Conversation/ChatThreadView.h"
#include "PlimoMac/Conversation/PickerSheets.h"
#include "PlimoMac/Inspector/ContentPages.h"
#include "PlimoMac/Inspector/InspectorPages.h"
#include "PlimoMac/Moderation/ModerationRegistration.h"
#include "PlimoMac/Music/MusicViewRegistration.h"
#include "PlimoMac/Music/PlayerViewsRegistration.h"
#include "PlimoMac/Shell/AppearanceSetting.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/Shell/AvatarLoader.h"
#include "PlimoMac/Shell/ClockTimer.h"
#include "PlimoMac/Shell/Components.h"
#include "PlimoMac/Pairing/LinkedDevicesView.h"
#include "PlimoMac/Pairing/PairingView.h"
#include "PlimoMac/Shell/PaneBanners.h"
#include "PlimoMac/Shell/PixelImage.h"
#include "PlimoMac/Shell/ComposerTextView.h"
#include "PlimoMac/Sidebar/FolderViews.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/Shell/RootView.h"
#include "PlimoMac/Polls/PollCard.h"
#include "PlimoMac/Polls/PollComposer.h"
#include "PlimoMac/Stories/AnnouncementEffects.h"
#include "PlimoMac/Stories/AnnouncementViews.h"
#include "PlimoMac/Stories/StoriesStrip.h"
#include "PlimoMac/Stories/StoryRing.h"
#include "PlimoMac/Stories/StoryPicture.h"
#include "PlimoMac/Stories/StoryViewer.h"
#include "PlimoMac/Sidebar/SidebarView.h"
#include "PlimoMac/Sidebar/StoreNoticeCard.h"
#include "PlimoMac/Stickers/StickerLayerView.h"
#include "PlimoMac/Stickers/StickerLibrary.h"
#include "PlimoMac/Stickers/StickerPanel.h"
#include "PlimoMac/Stickers/StickerViews.h"
#include "PlimoMac/Shell/SymbolImageProvider.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/App/UpdateChecker.h"

#include <QQmlEngine>

namespace plimo {

namespace {

constexpr const char* kModule = "Plimo";

// A process-wide object offered to every engine (tests make several); the
// engines must not take it over.
template <class T, T& (*instance)()>
void registerShared(const char* name) {
  qmlRegisterSingletonType<T>(kModule, 1, 0, name, [](QQmlEngine*, QJSEngine*) -> QObject* {
    T& object = instance();
    QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
    return &object;
  });
}

AppearancePicker& sharedPicker() {
  static AppearancePicker* picker = new AppearancePicker(UserDefaults::standard(), Theme::shared());
  return *picker;
}

void registerTypesOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  registerShared<Theme, &Theme::shared>("Theme");
  registerShared<AppearancePicker, &sharedPicker>("AppearancePicker");
  registerShared<UpdateChecker, &UpdateChecker::shared>("UpdateChecker");
  registerShared<AppCommands, &AppCommands::shared>("AppCommands");
  registerShared<PlaybackClock, &PlaybackClock::shared>("PlaybackClock");
  registerShared<CircleFeed, &CircleFeed::shared>("CircleFeed");
  // Stateless: one per engine, owned by it.
  qmlRegisterSingletonType<Components>(kModule, 1, 0, "Components",
                                       [](QQmlEngine*, QJSEngine*) -> QObject* { return new Components; });
  qmlRegisterType<AvatarLoader>(kModule, 1, 0, "AvatarLoader");
  qmlRegisterType<PixelImage>(kModule, 1, 0, "PixelImage");
  qmlRegisterType<ClockTimer>(kModule, 1, 0, "ClockTimer");
  qmlRegisterType<PairingViewModel>(kModule, 1, 0, "PairingViewLogic");
  qmlRegisterType<LinkedDevicesViewModel>(kModule, 1, 0, "LinkedDevicesLogic");
  registerShared<StickerLibrary, &StickerLibrary::shared>("StickerLibrary");
  qmlRegisterSingletonType<StickerViews>(kModule, 1, 0, "StickerViews",
                                         [](QQmlEngine*, QJSEngine*) -> QObject* { return new StickerViews; });
  qmlRegisterType<StickerLayerView>(kModule, 1, 0, "StickerLayerView");
  qmlRegisterType<ScreenPresence>(kModule, 1, 0, "ScreenPresence");
  // The view logic of the window's screens, one per view.
  qmlRegisterType<RootView>(kModule, 1, 0, "RootViewLogic");
  qmlRegisterType<PaneBanners>(kModule, 1, 0, "PaneBannersLogic");
  qmlRegisterType<SidebarView>(kModule, 1, 0, "SidebarLogic");
  qmlRegisterType<StoreNoticeCard>(kModule, 1, 0, "StoreNoticeCardLogic");
  qmlRegisterType<FolderTabs>(kModule, 1, 0, "FolderTabsLogic");
  qmlRegisterType<ChatPicker>(kModule, 1, 0, "ChatPickerLogic");
  qmlRegisterType<FolderEditor>(kModule, 1, 0, "FolderEditorLogic");
  qmlRegisterType<ComposerLogic>(kModule, 1, 0, "ComposerLogic");
  qmlRegisterType<ComposerInserter>(kModule, 1, 0, "ComposerInserter");
  // The message row and its bubbles.
  qmlRegisterType<MessageRowLogic>(kModule, 1, 0, "MessageRowLogic");
  qmlRegisterSingletonType<BubbleStyle>(kModule, 1, 0, "BubbleStyle",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new BubbleStyle; });
  qmlRegisterType<HoverMachine>(kModule, 1, 0, "HoverMachine");
  qmlRegisterType<BubbleBackground>(kModule, 1, 0, "BubbleBackground");
  qmlRegisterType<MediaBubbleLogic>(kModule, 1, 0, "MediaBubbleLogic");
  qmlRegisterType<MediaImage>(kModule, 1, 0, "MediaImageItem");
  qmlRegisterType<VideoPosterItem>(kModule, 1, 0, "VideoPosterItem");
  qmlRegisterType<CirclePlayerItem>(kModule, 1, 0, "CirclePlayerItem");
  qmlRegisterType<LocalThumbnailItem>(kModule, 1, 0, "LocalThumbnail");
  qmlRegisterType<WaveformView>(kModule, 1, 0, "WaveformView");
  qmlRegisterType<QuoteBackdrop>(kModule, 1, 0, "QuoteBackdrop");
  qmlRegisterType<RichBodyDocument>(kModule, 1, 0, "RichBodyDocument");
  qmlRegisterType<PackEmojiOverlay>(kModule, 1, 0, "PackEmojiOverlay");
  qmlRegisterType<PackEmojiStyler>(kModule, 1, 0, "PackEmojiStyler");
  qmlRegisterType<ChatThreadView>(kModule, 1, 0, "ChatThreadViewLogic");
  qmlRegisterType<ComposerCirclePreview>(kModule, 1, 0, "ComposerCirclePreview");
  qmlRegisterUncreatableType<ComposerRecording>(kModule, 1, 0, "ComposerRecording", "owned by the pane");
  qmlRegisterType<FileDropTarget>(kModule, 1, 0, "FileDropTarget");
  qmlRegisterType<PhotoViewer>(kModule, 1, 0, "PhotoViewerLogic");
  qmlRegisterType<FittedPicture>(kModule, 1, 0, "FittedPicture");
  qmlRegisterType<NewChatSheetLogic>(kModule, 1, 0, "NewChatSheetLogic");
  qmlRegisterType<ForwardSheetLogic>(kModule, 1, 0, "ForwardSheetLogic");
  // Requests, moderation dialogs and invites.
  registerModerationTypes(kModule);
  // The music library views, the player views and the music sheets.
  registerMusicViewTypes(kModule);
  registerPlayerViewTypes(kModule);
  // Polls.
  qmlRegisterType<PollCard>(kModule, 1, 0, "PollCardLogic");
  qmlRegisterType<PollComposer>(kModule, 1, 0, "PollComposerLogic");
  // The sticker panel and sheets.
  qmlRegisterType<StickerPanel>(kModule, 1, 0, "StickerPanelLogic");
  qmlRegisterType<StickerPackSheetLogic>(kModule, 1, 0, "StickerPackSheetLogic");
  qmlRegisterType<StickerCatalogLogic>(kModule, 1, 0, "StickerCatalogLogic");
  // Stories.
  qmlRegisterType<StoriesStrip>(kModule, 1, 0, "StoriesStripLogic");
  qmlRegisterType<StoryRing>(kModule, 1, 0, "StoryRing");
  qmlRegisterType<StoryViewer>(kModule, 1, 0, "StoryViewerLogic");
  qmlRegisterType<StoryPicture>(kModule, 1, 0, "StoryPicture");
  // Announcements.
  qmlRegisterType<AnnouncementsSlotLogic>(kModule, 1, 0, "AnnouncementsSlotLogic");
  qmlRegisterType<AnnouncementFill>(kModule, 1, 0, "AnnouncementFill");
  qmlRegisterType<AnnouncementEffects>(kModule, 1, 0, "AnnouncementEffects");
  qmlRegisterUncreatableType<MessageRows>(kModule, 1, 0, "MessageRows", "the conversation pane makes its rows");
  // The call screens.
  qmlRegisterSingletonType<CallPalette>(kModule, 1, 0, "CallPalette",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new CallPalette; });
  qmlRegisterType<CallOverlayView>(kModule, 1, 0, "CallOverlayView");
  qmlRegisterType<GroupCallChatView>(kModule, 1, 0, "GroupCallChatView");
  qmlRegisterType<GroupStageView>(kModule, 1, 0, "GroupStageView");
  qmlRegisterType<InvitePanelView>(kModule, 1, 0, "InvitePanelView");
  qmlRegisterType<GroupCallStartSheet>(kModule, 1, 0, "GroupCallStartSheetLogic");
  qmlRegisterType<GroupCallPrejoinSheet>(kModule, 1, 0, "GroupCallPrejoinSheetLogic");
  qmlRegisterType<PrejoinCameraView>(kModule, 1, 0, "PrejoinCameraView");
  qmlRegisterType<CallDeviceMenus>(kModule, 1, 0, "CallDeviceMenusLogic");
  // The chat inspector.
  qmlRegisterType<InspectorPane>(kModule, 1, 0, "InspectorLogic");
  qmlRegisterType<ChatInfoPage>(kModule, 1, 0, "ChatInfoLogic");
  qmlRegisterType<ParticipantsPage>(kModule, 1, 0, "ParticipantsLogic");
  qmlRegisterType<JoinRequestsPage>(kModule, 1, 0, "JoinRequestsLogic");
  qmlRegisterType<GroupReportsPage>(kModule, 1, 0, "GroupReportsLogic");
  qmlRegisterType<MediaGridPage>(kModule, 1, 0, "MediaGridLogic");
  qmlRegisterType<FilesPage>(kModule, 1, 0, "FilesLogic");
  qmlRegisterType<ChatMusicPage>(kModule, 1, 0, "ChatMusicLogic");
  qmlRegisterType<NowPlayingPage>(kModule, 1, 0, "NowPlayingLogic");
  // The channel screen and its comments pane.
  qmlRegisterType<ChannelScreen>(kModule, 1, 0, "ChannelScreenLogic");
  qmlRegisterType<CommentsPaneView>(kModule, 1, 0, "CommentsPaneLogic");
  qmlRegisterType<ChannelFrame>(kModule, 1, 0, "ChannelFrame");
}

}  // namespace

void registerQmlTypes(QQmlEngine& engine) {
  registerTypesOnce();
  // The engine owns the providers.
  engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
  engine.addImageProvider(QStringLiteral("avatar"), new AvatarImageProvider(AvatarCache::shared()));
}

}  // namespace plimo
