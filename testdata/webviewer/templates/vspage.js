;
// The page's library (a stand-in for tests).
var __progress = "100%%";
var __literal = "%s %d";
function PageInit() {
  for (var i = 0; i < PageItems.length; ++i)
    if (PageItems[i].Init) PageItems[i].Init();
}
