// Start-up of the page: the start-up record, the look, the tabs the app already has, and
// the files it was started with.
'use strict';

const App = {
  dev: false,    // no window: developer mode in a browser
  mac: false,
  name: 'Orlenzo',
};

async function startPage() {
  Theme.init();
  Tabs.init();
  Viewer.init();
  Thumbs.init();
  ThumbMenu.init();
  Tools.init();
  Bar.init();
  SideBar.init();
  TextEdit.init();
  Markup.init();
  Items.init();
  WordLayer.init();
  Search.init();
  Contents.init();
  Notes.init();
  Comments.init();
  PagePicture.init();
  AddPages.init();
  Bookmarks.init();
  Details.init();
  Focus.init();
  Kept.init();
  ScanBar.init();
  Home.init();
  WebLink.init();
  Keys.init();
  KeyList.init();
  AiSettings.init();
  Fill.init();
  Personal.init();
  Share.init();
  Ask.init();
  Translate.init();
  PullOut.init();
  PullAi.init();
  DigitalSign.init();
  Updates.init();

  const record = await Api.call('startup');
  if (record.error) {
    App.dev = !Api.hasBridge();
    const theme = await Api.call('theme_get');
    if (!theme.error) Theme.apply(theme.theme, null);
    Home.showStartup({});
  } else {
    App.dev = Boolean(record.dev);
    App.mac = Boolean(record.mac);
    App.name = record.name || App.name;
    document.title = App.name;
    Theme.apply(record.theme, record.look);
    Home.showStartup(record);
  }
  document.querySelectorAll('[data-app-name]').forEach((n) => { n.textContent = App.name; });
  // Started with files: their tabs come first, without the home screen before them.
  const files = record.start_files || [];
  await Tabs.reload({ home: files.length === 0 });
  await Opener.openMany(files);
  if (files.length && Tabs.current() === null) Tabs.showHome();
  document.documentElement.dataset.ready = 'true';
  Updates.checkAtStart();
}

document.addEventListener('DOMContentLoaded', startPage);
