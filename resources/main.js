// Page script of the folder, document and start pages. Private "morvia:" links
// are navigations that the program's view intercepts and carries out.
// The file is 7-bit text (Chinese texts as \u escapes): the pages that load it
// declare other character sets, and a script inherits its page's.

var Loading_width = 0, Loading_height = 0, Loading_w = 0, Loading_h = 0;
var Loading_timer = null, Loading_hideTimer = null;
var IDEOGRAPHIC_SPACE = "\u3000";

$(document).ready(function () {
  // Link targets are not shown in the status text.
  $("a").bind("mouseover", function () { window.status = ""; return true; })
        .bind("focus", function () { window.status = ""; return true; });
});

function Loading_centre(el, w, h) {
  var doc = document.documentElement, body = document.body;
  var viewW = window.innerWidth || doc.clientWidth, viewH = window.innerHeight || doc.clientHeight;
  var scrollX = window.pageXOffset || doc.scrollLeft || body.scrollLeft;
  var scrollY = window.pageYOffset || doc.scrollTop || body.scrollTop;
  var left = w + 40 > viewW ? 5 : (viewW - w - 40) / 2;
  var top = h + 40 > viewH ? 5 : (viewH - h - 40) / 2;
  el.style.left = (scrollX + left) + "px";
  el.style.top = (scrollY + top) + "px";
}

// Opens the overlay box: it grows from 10 x 10 to width x height, then shows text.
function OpenDiv(width, height, text, autoHide) {
  var el = document.getElementById("Loading");
  if (!el) return;
  if (Loading_timer) { clearInterval(Loading_timer); Loading_timer = null; }
  if (Loading_hideTimer) { clearTimeout(Loading_hideTimer); Loading_hideTimer = null; }
  $(el).empty();
  Loading_width = Math.max(10, width);
  Loading_height = Math.max(10, height);
  Loading_w = 10;
  Loading_h = 10;
  el.style.width = "10px";
  el.style.height = "10px";
  Loading_centre(el, 10, 10);
  $(el).show();
  Loading_timer = setInterval(function () { OpenNow(text); }, 10);
  if (autoHide) Loading_hideTimer = setTimeout(HideDiv, 5000);
}

function OpenNow(text) {
  var el = document.getElementById("Loading");
  if (!el) return;
  Loading_w = Math.min(Loading_width, Loading_w + Loading_width / 10);
  Loading_h = Math.min(Loading_height, Loading_h + Loading_height / 10);
  el.style.width = Loading_w + "px";
  el.style.height = Loading_h + "px";
  Loading_centre(el, Loading_w, Loading_h);
  if (Loading_w >= Loading_width && Loading_h >= Loading_height) {
    clearInterval(Loading_timer);
    Loading_timer = null;
    el.style.width = Loading_width + "px";
    el.style.height = Loading_height + "px";
    Loading_centre(el, Loading_width, Loading_height);
    el.innerHTML = text;
    Loading_w = Loading_h = 0;
    var field = el.getElementsByTagName("input")[0];
    if (field && field.type == "password") field.focus();
  }
}

function HideDiv() {
  if (Loading_timer) { clearInterval(Loading_timer); Loading_timer = null; }
  if (Loading_hideTimer) { clearTimeout(Loading_hideTimer); Loading_hideTimer = null; }
  $("#Loading").hide();
}

function passwordKey(e) {
  if ((e || window.event).keyCode == 13) check();
}

// The lock prompt of a protected document (no argument) or folder (its parent's id).
function ShowPassword(id) {
  var doc = document.documentElement, body = document.body;
  var scrollW = Math.max(body.scrollWidth, doc.scrollWidth);
  var scrollH = Math.max(body.scrollHeight, doc.scrollHeight);
  var clientH = doc.clientHeight || body.clientHeight;
  var field = "<input type='password' id='PasswordText' onkeydown='passwordKey(event)' />" + IDEOGRAPHIC_SPACE +
              "<input type='button' value='\u786E\u5B9A' onclick='check()' />";
  if (id === undefined) {
    OpenDiv(scrollW - 20, Math.max(scrollH, clientH) - 20,
            "<center>\u8BE5\u8D44\u6599\u5DF2\u7ECF\u52A0\u5BC6</center><br />\u60A8\u5FC5\u987B\u8F93\u5165<b>\u5BC6\u7801</b>\u624D\u53EF\u4EE5\u7EE7\u7EED\u3002<br />" + field, false);
  } else {
    OpenDiv(scrollW - 20, scrollH - 20,
            "<center>\u672C\u76EE\u5F55\u5DF2\u7ECF\u52A0\u5BC6</center><br />\u60A8\u5FC5\u987B\u8F93\u5165<b>\u5BC6\u7801</b>\u624D\u53EF\u4EE5\u7EE7\u7EED\u3002" +
            "<a href='morvia:dir:" + id + "'>\u8FD4\u56DE\u4E0A\u7EA7\u76EE\u5F55</a><br />" + field, false);
  }
}

// Sends the typed password with the page's NodeId to the program.
function check() {
  var field = document.getElementById("PasswordText");
  if (!field) return;
  window.location.href = "morvia:unlock:" + NodeId + "|" + encodeURIComponent(field.value);
}

// The new password is typed twice; Enter in either field accepts.
function SetPassword() {
  OpenDiv(400, 220,
          "<center>\u6DFB\u52A0\u5BC6\u7801</center><br />\u8BF7\u8F93\u5165\u60A8\u7684<b>\u5BC6\u7801</b>\uFF1A" +
          "<input type='password' id='NewPassword' onkeydown='newPasswordKey(event)' /><br />" +
          "\u8BF7\u518D\u8F93\u5165\u4E00\u6B21\uFF1A" +
          "<input type='password' id='NewPassword2' onkeydown='newPasswordKey(event)' /><br />" +
          "<span id='PasswordMismatch' style='color:red'></span><br />" +
          "<input type='button' value='\u786E\u5B9A' onclick='sendNewPassword()' />" +
          IDEOGRAPHIC_SPACE + IDEOGRAPHIC_SPACE + IDEOGRAPHIC_SPACE + IDEOGRAPHIC_SPACE +
          "<input type='button' value='\u5173\u95ED' onclick='HideDiv()' />", false);
}

function newPasswordKey(e) {
  if ((e || window.event).keyCode == 13) sendNewPassword();
}

function sendNewPassword() {
  var field = document.getElementById("NewPassword");
  var again = document.getElementById("NewPassword2");
  if (field && again && field.value != again.value) {
    // "两次输入的密码不一致，请重新输入。"
    document.getElementById("PasswordMismatch").textContent =
        "\u4E24\u6B21\u8F93\u5165\u7684\u5BC6\u7801\u4E0D\u4E00\u81F4\uFF0C\u8BF7\u91CD\u65B0\u8F93\u5165\u3002";
    again.value = "";
    again.focus();
    return;
  }
  window.location.href = "morvia:password:" + encodeURIComponent(field ? field.value : "");
  HideDiv();
}

function displaySubMenu(element) {
  var list = element.getElementsByTagName("ul")[0];
  if (list) list.style.display = "block";
}

function hideSubMenu(element) {
  var list = element.getElementsByTagName("ul")[0];
  if (list) list.style.display = "none";
}

function checkBoxes() {
  return $("input[type=checkbox]");
}

function CheckAll() { checkBoxes().each(function () { this.checked = true; }); }
function UnCheckAll() { checkBoxes().each(function () { this.checked = false; }); }
function CheckRev() { checkBoxes().each(function () { this.checked = !this.checked; }); }

// The values of the ticked boxes, each followed by "|".
function checkedList() {
  var list = "";
  checkBoxes().each(function () { if (this.checked) list += this.value + "|"; });
  return list;
}

function CutChecked() {
  var list = checkedList();
  if (list != "") {
    window.location.href = "morvia:dir_cut:" + list;
    OpenDiv(320, 60, "\u8D44\u6599\u5DF2\u7ECF\u88AB\u526A\u5207\u8BB0\u5F55\uFF0C\u8BF7\u5230\u9700\u8981\u7684\u76EE\u5F55\u4E0B\u7C98\u8D34\uFF01", true);
  } else {
    OpenDiv(240, 40, "\u8BF7\u81F3\u5C11\u9009\u62E9\u4E00\u4E2A\u8D44\u6599\uFF01", true);
  }
}

function PasteCutted() {
  if (confirm("\u786E\u8BA4\u79FB\u52A8\u5DF2\u9009\u4E2D\u7684\u8D44\u6599\u5417\uFF1F")) window.location.href = "morvia:dir_paste";
}

function DeleteSelectFile() {
  var list = checkedList();
  if (list != "") {
    if (confirm("\u662F\u5426\u5220\u9664\u9009\u4E2D\u7684\u8D44\u6599\uFF1F")) window.location.href = "morvia:delselfile:" + list;
  } else {
    OpenDiv(240, 40, "\u8BF7\u81F3\u5C11\u9009\u62E9\u4E00\u4E2A\u8D44\u6599\uFF01", true);
  }
}

// Tips the start page shows one at a time.
var StartTips = [
  "\u5728\u5DE6\u4FA7\u7684\u8D44\u6599\u76EE\u5F55\u4E0A\u5355\u51FB\u53F3\u952E\uFF0C\u53EF\u4EE5\u65B0\u5EFA\u76EE\u5F55\u3001\u65B0\u5EFA\u8D44\u6599\u3001\u91CD\u547D\u540D\u548C\u5220\u9664\u3002",
  "\u628A\u76EE\u5F55\u6216\u8D44\u6599\u62D6\u5230\u53E6\u4E00\u4E2A\u76EE\u5F55\u4E0A\uFF0C\u5C31\u53EF\u4EE5\u79FB\u52A8\u5B83\u4EEC\uFF1B\u62D6\u5230\u540C\u7EA7\u7684\u8D44\u6599\u4E4B\u95F4\u53EF\u4EE5\u8C03\u6574\u6B21\u5E8F\u3002",
  "\u5728\u68C0\u7D22\u6846\u91CC\u8F93\u5165 TITLE: \u52A0\u5173\u952E\u8BCD\u53EA\u641C\u7D22\u6807\u9898\uFF0CKEYWORD: \u53EA\u641C\u7D22\u5173\u952E\u5B57\uFF0CFILE: \u641C\u7D22\u9644\u4EF6\u540D\uFF08\u524D\u7F00\u8981\u7528\u5927\u5199\u5B57\u6BCD\uFF09\u3002",
  "\u8D44\u6599\u53EF\u4EE5\u52A0\u5BC6\uFF1A\u6253\u5F00\u8D44\u6599\uFF0C\u70B9\u51FB\u201C\u52A0\u5BC6\u201D\uFF0C\u8F93\u5165\u5BC6\u7801\u5373\u53EF\u3002",
  "\u6309 Win+A \u53EF\u4EE5\u628A\u5176\u4ED6\u7A0B\u5E8F\u4E2D\u9009\u4E2D\u7684\u5185\u5BB9\u4E00\u952E\u4FDD\u5B58\u4E3A\u4E34\u65F6\u8D44\u6599\u3002",
  "\u201C\u6574\u7406\u6570\u636E\u5E93\u201D\u53EF\u4EE5\u538B\u7F29\u8D44\u6599\u67DC\uFF0C\u5E76\u628A\u65E7\u7248\u672C\u7684\u8D44\u6599\u67DC\u5347\u7EA7\u4E3A\u652F\u6301\u5168\u6587\u68C0\u7D22\u7684\u683C\u5F0F\u3002"
];

function ShowTip(elementId) {
  var el = document.getElementById(elementId);
  if (el) el.innerHTML = StartTips[Math.floor(Math.random() * StartTips.length)];
}

// A stored body laid out only with absolutely placed boxes gives the box
// that holds it no height. The box grows to what the body draws below its
// top; what would reach above or beside it stays clipped.
function fitBodyBox() {
  var body = document.getElementById("TContent");
  var box = body && body.parentNode;
  if (box && box.scrollHeight > box.clientHeight + 1)
    box.style.minHeight = box.scrollHeight + "px";
}
window.addEventListener("load", fitBodyBox);
