// The Windows Installer package's deferred custom action for TEMPLATEFOLDER:
// writes the folder into the folder element of the installed Config.xml,
// which each user's first start copies. The folder is escaped for XML, and
// characters beyond ASCII become character references, so that the file
// stays the UTF-8 it declares whatever the system's code page. The folder
// is written as given; the program tells one it cannot use as any other.

// The folder as XML text in ASCII.
function escapeForXml(folder) {
  var escaped = "";
  for (var i = 0; i < folder.length; i++) {
    var c = folder.charCodeAt(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < folder.length) {
      c = 0x10000 + ((c - 0xD800) << 10) + (folder.charCodeAt(++i) - 0xDC00);
    }
    if (c == 38) escaped += "&amp;";
    else if (c == 60) escaped += "&lt;";
    else if (c == 62) escaped += "&gt;";
    else if (c >= 32 && c < 127) escaped += String.fromCharCode(c);
    else escaped += "&#" + c + ";";
  }
  return escaped;
}

// CustomActionData: "<path of Config.xml>|<folder>".
function writeTemplateFolder() {
  var data = Session.Property("CustomActionData");
  var bar = data.indexOf("|");
  var config = data.substring(0, bar);
  var element = "<JDFTemplateFolderPath>" + escapeForXml(data.substring(bar + 1)) + "</JDFTemplateFolderPath>";
  var files = new ActiveXObject("Scripting.FileSystemObject");
  var input = files.OpenTextFile(config, 1);
  var text = input.ReadAll();
  input.Close();
  var changed = text.replace(/<JDFTemplateFolderPath>[^<]*<\/JDFTemplateFolderPath>/, function () {
    return element;
  });
  if (changed == text && text.indexOf(element) < 0) {
    return 3; // the delivered Config.xml has no folder element: fail the install
  }
  var output = files.CreateTextFile(config, true, false);
  output.Write(changed);
  output.Close();
  return 1;
}
