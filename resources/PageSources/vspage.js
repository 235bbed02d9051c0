;
// The viewer page's library. The page's script above holds one object per
// item (its point, its texts and its handlers) and the lists PageItems,
// GetVItems, UpdateHistItems and UpdateHistSmallItems; this library draws
// the items into the SVG the templates made, reads their live values and
// history from the site, writes values the user sets, and tells the site
// when the tab closes. Texts from the site or the page are always set as
// text, never as markup. No framework, no remote resources.

var VSNoValue = -1e37;
// A value at or below this float is no value, as for the site, which writes
// none, and for the program's own drawing.
var VSNoValueLimit = Math.fround(-1e36);
var VSPollMs = 1000;
var VSHistPollMs = 30000;
var VSHistSamples = 300;
var VSEnded = false;
// This page's name for the site: its close and tab-closing requests carry
// it, so that each page open in a browser is known apart from the others.
var VSView = "v" + Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
// Which request set the message shown: "poll", "write" or "end".
var VSMessageFrom = "";

// The page's own address with a trailing "/": the base of its requests.
function VS_Base() {
  var path = window.location.pathname;
  return path.charAt(path.length - 1) === "/" ? path : path + "/";
}

function VS_Element(item) {
  return item && document.getElementById(item.id_name || item.name);
}

function VS_Part(element, cls) {
  return element ? element.querySelector("." + cls) : null;
}

// A part's box in its item's own units.
function VS_BoxIn(element, part) {
  if (!element || !part || !part.getCTM() || !element.getCTM())
    return null;
  var b = part.getBBox(), m = element.getCTM().inverse().multiply(part.getCTM());
  var p = new DOMPoint(b.x, b.y).matrixTransform(m);
  var q = new DOMPoint(b.x + b.width, b.y + b.height).matrixTransform(m);
  return { x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), width: Math.abs(q.x - p.x), height: Math.abs(q.y - p.y) };
}

function VS_SetText(element, text) {
  if (element)
    element.textContent = text === undefined || text === null ? "" : String(text);
}

// A message above the page; the site's own error text where it gave one.
// from says whose it is: the end of the preview stays; a refused write
// stays until the next write or until the user dismisses it with a click;
// the value requests replace or clear only a message of their own.
function VS_Message(text, from) {
  if (VSEnded)
    return;
  if (from === "end")
    VSEnded = true;
  var box = document.getElementById("vsmessage");
  if (!box || (from === "poll" && VSMessageFrom === "write") || (!text && from !== VSMessageFrom))
    return;
  box.textContent = text;
  box.hidden = !text;
  VSMessageFrom = text ? from : "";
  if (from === "end") {
    box.className = "vs-message vs-ended";
    box.removeAttribute("title");
  } else {
    box.title = text ? "Click to dismiss" : "";
  }
}

function VS_DismissMessage() {
  if (VSMessageFrom !== "end")
    VS_Message("", VSMessageFrom);
}

function VS_PointText(item) {
  return item.ctrl + "." + item.comm + "." + item.dev + "." + item.name;
}

function VS_IsValue(v) {
  return typeof v === "number" && isFinite(v) && v > VSNoValueLimit;
}

// A magnitude as decimal digits: 0.digits x 10^point, the digits the
// shortest that read back as the magnitude, without leading or trailing
// zeros (none for zero).
function VS_Digits(a) {
  var s = String(a), point = 0, e = s.indexOf("e");
  if (e >= 0) {
    point = Number(s.substring(e + 1));
    s = s.substring(0, e);
  }
  var dot = s.indexOf(".");
  if (dot < 0)
    dot = s.length;
  else
    s = s.substring(0, dot) + s.substring(dot + 1);
  var lead = 0;
  while (lead < s.length && s.charAt(lead) === "0")
    ++lead;
  s = s.substring(lead).replace(/0+$/, "");
  return { digits: s, point: s ? point + dot - lead : 0 };
}

// The first keep digits, the next one rounding them: 5 or more goes up, so
// a half goes away from zero, as the reader of the digits rounds.
function VS_RoundDigits(d, keep) {
  if (keep >= d.digits.length)
    return d;
  if (keep < 0)
    return { digits: "", point: 0 };
  var kept = d.digits.substring(0, keep), point = d.point;
  if (d.digits.charAt(keep) >= "5") {
    var i = keep - 1;
    while (i >= 0 && kept.charAt(i) === "9")
      --i;
    if (i < 0) {
      kept = "1"; // all nines, or none kept: the next power of ten
      ++point;
    } else {
      kept = kept.substring(0, i) + String(Number(kept.charAt(i)) + 1);
    }
  }
  kept = kept.replace(/0+$/, "");
  return { digits: kept, point: kept ? point : 0 };
}

function VS_DigitAt(d, place) {
  return place >= 0 && place < d.digits.length ? d.digits.charAt(place) : "0";
}

// The value with its decimals, rounded on its shortest decimal text with a
// half away from zero (2.5 gives 3, 1.005 with two gives 1.01); a text that
// reads as zero has no sign.
function VS_FixedText(v, decimals) {
  var shortest = VS_Digits(Math.abs(v));
  var d = VS_RoundDigits(shortest, shortest.point + decimals);
  var text = v < 0 && d.digits ? "-" : "";
  if (d.point <= 0)
    text += "0";
  for (var i = 0; i < d.point; ++i)
    text += VS_DigitAt(d, i);
  if (decimals > 0)
    text += ".";
  for (var k = 0; k < decimals; ++k)
    text += VS_DigitAt(d, d.point + k);
  return text;
}

// The exponent form with the digits after the point, rounded as above,
// trailing zeros dropped but one, and the exponent without "+": 4.0e9,
// 1.5e-7.
function VS_ExponentText(v, digits) {
  var d = VS_RoundDigits(VS_Digits(Math.abs(v)), digits + 1);
  var text = (v < 0 && d.digits ? "-" : "") + VS_DigitAt(d, 0) + ".";
  text += d.digits.length > 1 ? d.digits.substring(1) : "0";
  return text + "e" + (d.digits ? d.point - 1 : 0);
}

// The digits after the point of the sixteen value formats, by the format
// index an item's dp holds: "####", "##.#", "#.##", "#####", "###.#",
// "##.##", "#.###", "######", "####.#", "###.##", "##.###", "#.####",
// "####.##", "###.###", "##.####" and whole numbers. An index out of the
// table reads as the first format, as the program reads it.
var VSFormatDecimals = [0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3, 4, 2, 3, 4, 0];

function VS_FormatDecimals(index) {
  var i = Number(index);
  return Math.floor(i) === i && i >= 0 && i < VSFormatDecimals.length ? VSFormatDecimals[i] : 0;
}

// The decimals a value item shows: its format's, at most three, as the
// program's own value items show them. The graph's curves (their read-out
// and value scale) show all of their format's, as the program's trend
// read-out does.
function VS_ItemDecimals(item) {
  return Math.min(3, VS_FormatDecimals(item.dp));
}

// The value in the first form that fits (fits answers whether a text does;
// without it any length does): with the decimals (taken into 0..9), with
// fewer (neither from 1e21 on), in the exponent form with six significant
// digits down to two (4.0e9, 1.0e38, -1.5e-7), else a row of '#' that no
// one reads as a number; "--" for no value. The program draws the same
// values in the same texts, both held to one table of cases.
function VS_FitNumber(v, decimals, fits) {
  if (!VS_IsValue(v))
    return "--";
  var forms = [];
  if (Math.abs(v) < 1e21)
    for (var d = Math.max(0, Math.min(9, Math.floor(Number(decimals)) || 0)); d >= 0; --d)
      forms.push(VS_FixedText(v, d));
  for (var digits = 5; digits >= 1; --digits)
    forms.push(VS_ExponentText(v, digits));
  for (var i = 0; i < forms.length; ++i)
    if (!fits || fits(forms[i]))
      return forms[i];
  var marks = "####";
  while (marks.length > 1 && !fits(marks))
    marks = marks.substring(1);
  return marks;
}

// A value item's value in the first form that fits, with the item's decimals.
function VS_FitValue(item, v, fits) {
  return VS_FitNumber(v, VS_ItemDecimals(item), fits);
}

function VS_Format(item, v) {
  return VS_FitValue(item, v, null);
}

// The width a text may take in its item, in its own units, or null when it
// may take any: its template gives the left and right edges it may reach
// (data-room), from which its anchor and x take what lies on its side.
function VS_Room(text) {
  var edges = (text && text.getAttribute("data-room") || "").split(" ").map(Number);
  if (edges.length !== 2 || !(edges[1] > edges[0]))
    return null;
  var x = Number(text.getAttribute("x")) || 0;
  var anchor = text.getAttribute("text-anchor") || "start";
  if (anchor === "middle")
    return 2 * Math.max(0, Math.min(x - edges[0], edges[1] - x));
  return Math.max(0, anchor === "end" ? x - edges[0] : edges[1] - x);
}

// Sets the value's text with the decimals in the form that fits the text's
// room in its item.
function VS_SetNumberText(text, decimals, v) {
  if (!text)
    return;
  var room = VS_Room(text);
  VS_SetText(text, VS_FitNumber(v, decimals, room === null ? null : function (shown) {
    text.textContent = shown;
    return text.getComputedTextLength() <= room;
  }));
}

function VS_SetValueText(text, item, v) {
  VS_SetNumberText(text, VS_ItemDecimals(item), v);
}

// Gives a text the room between two edges of its item (none when they
// leave none).
function VS_SetRoom(text, left, right) {
  if (text)
    text.setAttribute("data-room", left.toFixed(1) + " " + Math.max(right, left + 0.1).toFixed(1));
}

// Band colours as the item dialog's band buttons show them: 0 blue (also any
// other number), 1 yellow, 2 red. Blue is the item's own colour (green
// digits, blue bar), so untouched bands look as the page editor draws them.
var VS_BandColors = [null, "rgb(250,210,40)", "rgb(235,50,40)"];

function VS_RangeColor(item, v) {
  if (item.threshold1 === undefined)
    return null;
  var band;
  if (VS_IsValue(item.threshold1) && v < item.threshold1)
    band = item.color1;
  else if (VS_IsValue(item.threshold2) && v < item.threshold2)
    band = item.color2;
  else if (VS_IsValue(item.threshold1) || VS_IsValue(item.threshold2))
    band = item.color3;
  return VS_BandColors[Number(band)] || null;
}

function VS_Fraction(item, v) {
  var span = item.maxv - item.minv;
  if (!VS_IsValue(v) || !(span > 0))
    return 0;
  return Math.max(0, Math.min(1, (v - item.minv) / span));
}

// A FILETIME (100 ns since 1601) of a time in milliseconds, as decimal text.
function VS_FileTime(ms) {
  return (BigInt(Math.round(ms)) * 10000n + 116444736000000000n).toString();
}

function VS_TimeOfFileTime(ft) {
  return Number((ft - 116444736000000000n) / 10000n);
}

// ---- requests

// Posts a JSON body to a command of the site; the answer's bytes, or an
// error holding the text the site sent with it.
function VS_Post(command, body) {
  return fetch(VS_Base() + command, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? "" : JSON.stringify(body),
    cache: "no-store"
  }).then(function (answer) {
    if (answer.ok)
      return answer.arrayBuffer();
    return answer.text().then(function (text) {
      var error = new Error(text || answer.status + " " + answer.statusText);
      error.status = answer.status;
      throw error;
    });
  });
}

// Record 101: {type, version, length}, count, float32 values.
function VS_ReadValues(buffer) {
  var view = new DataView(buffer);
  var values = [];
  if (view.byteLength < 16 || view.getUint32(0, true) !== 101)
    return values;
  var n = view.getInt32(12, true);
  for (var k = 0; k < n && 16 + 4 * k + 4 <= view.byteLength; ++k)
    values.push(view.getFloat32(16 + 4 * k, true));
  return values;
}

// Record 103: points, each a list of segments of {t, v, min, max}.
function VS_ReadHistory(buffer) {
  var view = new DataView(buffer);
  var points = [];
  if (view.byteLength < 16 || view.getUint32(0, true) !== 103)
    return points;
  var at = 12;
  var end = view.byteLength;
  function word() {
    if (at + 4 > end)
      throw new Error("short history");
    var w = view.getInt32(at, true);
    at += 4;
    return w;
  }
  try {
    var p = word();
    for (var i = 0; i < p; ++i) {
      var segments = [];
      var s = word();
      for (var j = 0; j < s; ++j) {
        var records = [];
        var r = word();
        for (var k = 0; k < r && at + 20 <= end; ++k) {
          var t = view.getBigUint64(at, true);
          records.push({ t: VS_TimeOfFileTime(t), v: view.getFloat32(at + 8, true),
                         min: view.getFloat32(at + 12, true), max: view.getFloat32(at + 16, true) });
          at += 20;
        }
        segments.push(records);
      }
      points.push(segments);
    }
  } catch (e) {
  }
  return points;
}

// ---- live values

function VS_GetVItems() {
  return typeof GetVItems === "undefined" ? [] : GetVItems;
}

function VS_PollValues() {
  var items = VS_GetVItems();
  if (VSEnded || items.length === 0)
    return;
  var list = [];
  for (var i = 0; i < items.length; ++i)
    list.push(VS_PointText(items[i]));
  VS_Post("GetV", { cordlistsz: list.length, cordlist: list }).then(function (buffer) {
    var values = VS_ReadValues(buffer);
    for (var i = 0; i < items.length && i < values.length; ++i)
      if (items[i].UpdateValue)
        items[i].UpdateValue(values[i]);
    VS_Message("", "poll");
  }, function (error) {
    // The last values stay; the user learns why they do not move.
    VS_Message(error.message, "poll");
  }).then(function () {
    if (!VSEnded)
      setTimeout(VS_PollValues, VSPollMs);
  });
}

// Keeps the item's value and marks a missing one.
function VS_Keep(item, v) {
  item.value = v;
  var element = VS_Element(item);
  if (element)
    element.classList.toggle("vs-novalue", !VS_IsValue(v));
  return element;
}

function VS_ShowValue(item, v) {
  var element = VS_Keep(item, v);
  var text = VS_Part(element, "vs-value");
  VS_SetValueText(text, item, v);
  var color = VS_IsValue(v) ? VS_RangeColor(item, v) : null;
  if (text && !item.nodecoration)
    text.style.fill = color || "";
  return element;
}

// ---- writes

// A write takes the place of the last write's message; its refusal is
// shown until the next write or until dismissed.
function VS_Write(item, v) {
  if (item.readonly)
    return;
  VS_Message("", "write");
  VS_Post("SetData", { v: v, cord: VS_PointText(item) }).then(null, function (error) {
    VS_Message(error.message, "write");
  });
}

function VS_AskValue(item) {
  if (item.readonly)
    return;
  var shown = VS_IsValue(item.value) ? VS_Format(item, item.value) : "";
  var text = window.prompt((item.lable || item.name) + (item.units ? " (" + item.units + ")" : ""), shown);
  if (text === null || text.trim() === "")
    return;
  var v = Number(text);
  if (!isFinite(v)) {
    VS_Message((isNaN(v) ? "Not a number: " : "Out of the range a point can hold: ") + text, "write");
    return;
  }
  VS_Write(item, v);
}

function VS_Clickable(item) {
  var element = VS_Element(item);
  if (!element)
    return;
  if (!item.readonly)
    element.classList.add("vs-writable");
  element.addEventListener("click", function (e) {
    if (item.MouseUpEvent)
      item.MouseUpEvent(e);
  });
}

// ---- item kinds

var VSSvg = "http://www.w3.org/2000/svg";

function VS_New(parent, tag, attrs, cls) {
  var e = document.createElementNS(VSSvg, tag);
  for (var k in attrs)
    e.setAttribute(k, String(attrs[k]));
  if (cls)
    e.setAttribute("class", cls);
  if (parent)
    parent.appendChild(e);
  return e;
}

function VS_Clear(e) {
  while (e && e.firstChild)
    e.removeChild(e.firstChild);
}

function VS_PointInit(item) {
  var element = VS_Element(item);
  var label = VS_Part(element, "vs-label");
  VS_SetText(label, item.lable);
  // A label on a see-through symbol stands on a white cell, as in the editor.
  if (label && item.lable && label.classList.contains("vs-opaque")) {
    var b = label.getBBox();
    label.parentNode.insertBefore(VS_New(null, "rect", { x: b.x, y: b.y, width: b.width, height: b.height },
                                         "vs-labelcell"), label);
  }
  if (element && item.descText) {
    var title = document.createElementNS(VSSvg, "title");
    title.textContent = item.descText;
    element.insertBefore(title, element.firstChild);
  }
  VS_FitRange(element, item);
  VS_ShowValue(item, VSNoValue);
}

// The range's ends with the item's decimals, as the program's bar graph
// shows them, in the first form that fits their room (the page comes with
// them whole, for a browser without the script).
function VS_FitRange(element, item) {
  var ends = [["vs-min", item.minv], ["vs-max", item.maxv]];
  for (var i = 0; i < ends.length; ++i) {
    var text = VS_Part(element, ends[i][0]);
    if (text && text.textContent !== "")
      VS_SetNumberText(text, VS_ItemDecimals(item), Number(ends[i][1]));
  }
}

// Texts are drawn as the editor draws them: from the top-left, in the
// largest size whose line fits the editor's cell of 2.9 pixels a point (the
// script holds the size times 2.5); 0.891 and 0.216 are the face's ascent
// and descent.
function VS_TextStyle(text, item) {
  if (!text)
    return;
  var cell = Math.floor((Number(item.textsize) || 30) / 2.5 * 2.9);
  var px = Math.max(1, Math.floor(cell / 1.107) - 1);
  while (Math.round(0.891 * (px + 1)) + Math.round(0.216 * (px + 1)) <= cell)
    ++px;
  text.style.fontSize = px + "px";
  text.style.fontWeight = item.textbold === "true" ? "bold" : "normal";
  if (item.textrgb)
    text.style.fill = item.textrgb;
}

function Text_Init() {
  var text = VS_Part(VS_Element(this), "vs-textvalue");
  VS_SetText(text, this.textvalue);
  VS_TextStyle(text, this);
}

function Link_Init() {
  var item = this;
  var element = VS_Element(item);
  VS_SetText(VS_Part(element, "vs-linkname"), item.linkname);
  // The button's 3-pixel edge lies inside the item's width.
  var button = VS_Part(element, "vs-linkbutton");
  if (button)
    button.setAttribute("width", String(Math.max(1, Number(button.getAttribute("width")) - 3)));
  if (!element || !item.linkurl)
    return;
  element.addEventListener("click", function () {
    window.location.assign(VS_LinkAddress(item.linkurl));
  });
}

// A web address opens as it is; a page name opens that page of this site.
function VS_LinkAddress(target) {
  if (/^https?:\/\//i.test(target))
    return target;
  var base = VS_Base();
  var parent = base.substring(0, base.lastIndexOf("/", base.length - 2) + 1);
  return parent + encodeURIComponent(target) + "/";
}

function Numeric_Init() { VS_PointInit(this); VS_Clickable(this); }
function Numeric_UpdateValue(v) { VS_ShowValue(this, v); }
function Numeric_MouseClick(e, item) { VS_AskValue(item); }

// The bar's length follows the value; its colour the item's thresholds.
function VS_Bar(item, v, vertical) {
  var element = VS_ShowValue(item, v);
  var bar = VS_Part(element, "vs-bar");
  if (!bar)
    return;
  var full = Number(bar.getAttribute("data-full"));
  var length = full * VS_Fraction(item, v);
  if (vertical) {
    if (item.barBottom === undefined)
      item.barBottom = Number(bar.getAttribute("y"));
    bar.setAttribute("y", String(item.barBottom - length));
    bar.setAttribute("height", String(length));
  } else {
    bar.setAttribute("width", String(length));
  }
  var color = VS_IsValue(v) ? VS_RangeColor(item, v) : null;
  bar.style.fill = color || "";
}

function BarGraph_Init() { VS_PointInit(this); VS_Clickable(this); }
function BarGraph_UpdateValue(v) { VS_Bar(this, v, true); }
function BarGraph_MouseClick(e, item) { VS_AskValue(item); }

// The value's room lies between the range's ends.
function HBarGraph_Init() {
  VS_PointInit(this);
  VS_Clickable(this);
  var element = VS_Element(this);
  var min = VS_Part(element, "vs-min"), max = VS_Part(element, "vs-max");
  if (min && max)
    VS_SetRoom(VS_Part(element, "vs-value"), Number(min.getAttribute("x")) + min.getComputedTextLength() + 6,
               Number(max.getAttribute("x")) - max.getComputedTextLength() - 6);
}
function HBarGraph_UpdateValue(v) { VS_Bar(this, v, false); }

function Gauge_Init() { VS_PointInit(this); VS_Clickable(this); }
function Gauge_UpdateValue(v) {
  var element = VS_ShowValue(this, v);
  var needle = VS_Part(element, "vs-needle");
  if (needle)
    needle.setAttribute("transform", "rotate(" + (180 + 180 * VS_Fraction(this, v)).toFixed(2) + " " +
                        needle.getAttribute("x1") + " " + needle.getAttribute("y1") + ")");
}
function Gauge_MouseClick(e, item) { VS_AskValue(item); }

// A number shown in place of a text of the table stays inside the box.
function DnyText_Init() {
  VS_PointInit(this);
  var element = VS_Element(this);
  var value = VS_Part(element, "vs-value");
  VS_TextStyle(value, this);
  var box = VS_BoxIn(element, VS_Part(element, "vs-textbox"));
  if (box)
    VS_SetRoom(value, box.x + 3, box.x + box.width - 3);
}
function DnyText_UpdateValue(v) {
  var element = VS_Keep(this, v);
  var table = this.txttable || [];
  for (var i = 0; VS_IsValue(v) && i < table.length; ++i)
    if (table[i].v === v) {
      VS_SetText(VS_Part(element, "vs-value"), table[i].txt);
      return;
    }
  VS_SetValueText(VS_Part(element, "vs-value"), this, v);
}

function VS_On(v) { return VS_IsValue(v) && v !== 0; }

function Digital_Init() { VS_PointInit(this); VS_Clickable(this); }
function Digital_UpdateValue(v) {
  var element = VS_Keep(this, v);
  if (!element)
    return;
  var on = VS_On(v);
  element.classList.toggle("vs-on", on);
  element.classList.toggle("vs-hidden", !!this.hidewhenoff && !on);
  VS_SetText(VS_Part(element, "vs-state"), VS_IsValue(v) ? (on ? "ON" : "OFF") : "--");
}
function Digital_MouseClick(e, item) {
  if (!item.readonly)
    VS_Write(item, VS_On(item.value) ? 0 : 1);
}

function Spinner_Init() { VS_PointInit(this); VS_Clickable(this); }
function Spinner_UpdateValue(v) { VS_ShowValue(this, v); }
function Spinner_MouseClick(e, item) {
  if (item.readonly || !VS_IsValue(item.value))
    return;
  var up = e && e.target && e.target.classList && e.target.classList.contains("vs-up");
  var down = e && e.target && e.target.classList && e.target.classList.contains("vs-down");
  if (up || down)
    VS_Write(item, item.value + (up ? 1 : -1));
}

function Alarm_Init() {
  VS_PointInit(this);
  var element = VS_Element(this);
  if (element)
    element.classList.toggle("vs-plain", !!this.nodecoration);
}
function Alarm_UpdateValue(v) {
  var element = VS_Keep(this, v);
  if (!element)
    return;
  var state = VS_IsValue(v) ? Math.max(0, Math.min(2, Math.round(v))) : -1;
  element.classList.toggle("vs-on", state > 0);
  var labels = this.alarmlable || [];
  var texts = element.querySelectorAll(".vs-state");
  for (var i = 0; i < texts.length; ++i)
    VS_SetText(texts[i], state < 0 ? "--" : labels[state] || (state > 0 ? labels[0] || "Alarm" : "Normal"));
}

// ---- history

// The trend palette: a curve takes the dark colour of its place in the
// graph's list, its band the light one that goes with it.
var VSTrendDark = ["1,1,1", "225,0,0", "0,225,0", "0,0,225", "107,0,0", "225,107,0", "0,225,107", "107,0,225",
  "0,107,0", "225,0,107", "107,225,0", "0,107,225", "0,43,43", "225,43,43", "43,225,43", "43,43,225"];
// The spans of a trend window: steps, step size, seconds of a unit, unit.
var VSUnits = { s: [1, "sec"], m: [60, "min"], h: [3600, "hr"], d: [86400, "day"] };
var VSSpans = ("10 1 s,10 2 s,6 5 s,12 5 s,12 10 s,3 1 m,6 1 m,10 1 m,10 2 m,6 5 m,12 5 m,12 10 m,3 1 h,6 1 h," +
  "10 1 h,10 2 h,6 5 h,12 5 h,5 1 d,5 3 d,5 6 d,10 9 d,12 5 d,12 10 d,12 15 d,12 30 d,12 60 d,12 120 d")
  .split(",").map(function (row) {
    var f = row.split(" ");
    return [Number(f[0]), Number(f[1]), VSUnits[f[2]][0], VSUnits[f[2]][1]];
  });

function VS_SpanRow(seconds) {
  for (var i = 0; i + 1 < VSSpans.length; ++i) {
    var next = VSSpans[i + 1];
    if (next[0] * next[1] * next[2] > seconds)
      return VSSpans[i];
  }
  return VSSpans[VSSpans.length - 1];
}

function VS_Rgb(i, light) {
  var c = VSTrendDark[i - Math.floor(i / VSTrendDark.length) * VSTrendDark.length].split(",");
  return "rgb(" + c.map(function (v) { return light ? 179 + Math.round(v * 67 / 225) : v; }).join(",") + ")";
}

// y of a value on a curve's scale in a box, held within the box.
function VS_ValueY(curve, box, v) {
  var range = curve.maxv - curve.minv;
  var f = range > 0 ? (v - curve.minv) / range : 0;
  return box.y + box.height * (1 - Math.max(0, Math.min(1, f)));
}

// The path of one point's segments in a box: a line per segment.
function VS_CurvePath(segments, curve, box, from, to, pick) {
  var d = "";
  var span = to - from;
  if (!(span > 0))
    return d;
  for (var s = 0; s < segments.length; ++s) {
    var first = true;
    for (var k = 0; k < segments[s].length; ++k) {
      var r = segments[s][k];
      var v = pick ? pick(r) : r.v;
      if (!VS_IsValue(v))
        continue;
      d += (first ? (d ? " M " : "M ") : " L ") + (box.x + box.width * (r.t - from) / span).toFixed(1) + " " +
           VS_ValueY(curve, box, v).toFixed(1);
      first = false;
    }
  }
  return d;
}

function VS_Box(part) {
  if (!part)
    return { x: 0, y: 0, width: 0, height: 0 };
  var b = part.getBBox();
  return { x: b.x, y: b.y, width: b.width, height: b.height };
}

// The lines inside a framed plot: rows across, columns down (counted from
// the right for a trend, whose steps count back from its end).
function VS_Grid(group, box, rows, columns, fromRight) {
  var d = "";
  for (var i = 1; i < rows; ++i)
    d += "M " + box.x + " " + (box.y + box.height * i / rows).toFixed(1) + " h " + box.width + " ";
  for (var j = 1; j < columns; ++j)
    d += "M " + (fromRight ? box.x + box.width - box.width * j / columns : box.x + box.width * j / columns)
         .toFixed(1) + " " + box.y + " v " + box.height + " ";
  VS_New(group, "path", { d: d });
}

function VS_LoadHistory(command, curves, seconds, end, draw) {
  if (VSEnded || curves.length === 0)
    return;
  var to = end || Date.now();
  var from = to - seconds * 1000;
  var list = [];
  for (var i = 0; i < curves.length; ++i)
    list.push(VS_PointText(curves[i]));
  VS_Post(command, { startT: VS_FileTime(from), endT: VS_FileTime(to), npoints: VSHistSamples,
                     cordlistsz: list.length, cordlist: list }).then(function (buffer) {
    draw(VS_ReadHistory(buffer), from, to, "");
  }, function (error) {
    draw(null, from, to, error.message);
  });
}

function VS_Two(n) { return (n < 10 ? "0" : "") + n; }
function VS_Clock(ms) {
  var t = new Date(ms);
  return VS_Two(t.getHours()) + ":" + VS_Two(t.getMinutes()) + ":" + VS_Two(t.getSeconds());
}
function VS_Day(ms) {
  var t = new Date(ms);
  return t.getFullYear() + "-" + VS_Two(t.getMonth() + 1) + "-" + VS_Two(t.getDate());
}

// The record of a point nearest in time to t, or null.
function VS_Nearest(segments, t) {
  var best = null;
  for (var s = 0; segments && s < segments.length; ++s)
    for (var k = 0; k < segments[s].length; ++k) {
      var r = segments[s][k];
      if (VS_IsValue(r.v) && (!best || Math.abs(r.t - t) < Math.abs(best.t - t)))
        best = r;
    }
  return best;
}

function VS_CurveValue(curve, v) {
  if (curve.digital)
    return v !== 0 ? "ON" : "OFF";
  return VS_FitNumber(v, VS_FormatDecimals(curve.dp), null) + (curve.units || "");
}

// The trend item: value scale, time scale, grid, curves in the trend
// palette (digital ones as lanes of bands at the bottom), a legend with the
// colour of each curve, and the time and values under the pointer. It is
// laid out in the 600-wide box the generator scales to the item's width;
// texts keep their size on the page whatever that scale.
function Graph_Init() {
  var graph = this;
  var element = document.getElementById(graph.name);
  if (!element)
    return;
  var curves = [];
  for (var i = 0; window[graph.name + "Pnt" + i]; ++i)
    curves.push(window[graph.name + "Pnt" + i]);
  if (!curves.length)
    curves = (graph.algcurves || []).concat(graph.dgtcurves || []);
  var ctm = element.transform && element.transform.baseVal.consolidate();
  var u = 1 / (ctm && ctm.matrix.a > 0 ? ctm.matrix.a : 1);
  var W = 600, H = 271 + (Number(graph.height_adder) || 29);
  var frame = VS_Part(element, "vs-graphframe");
  frame.setAttribute("height", String(H - 2));
  function text(parent, x, y, cls, value, anchor) {
    var t = VS_New(parent, "text", { x: x.toFixed(1), y: y.toFixed(1) }, cls);
    t.style.fontSize = (cls === "vs-plottitle" ? 16 : 13) * u + "px";
    if (anchor)
      t.setAttribute("text-anchor", anchor);
    VS_SetText(t, value);
    return t;
  }
  var title = VS_Part(element, "vs-plottitle");
  title.setAttribute("y", String(20 * u));
  title.style.fontSize = 16 * u + "px";
  VS_SetText(title, graph.plottitle);

  // The legend: a colour key and the point's name for every curve, in rows.
  var legend = VS_Part(element, "vs-legend");
  var lx = 8 * u, ly = H - 10 * u;
  var rows = [[]];
  for (i = 0; i < curves.length; ++i) {
    var name = curves[i].lable || curves[i].name;
    var w = (24 + 8 * name.length) * u;
    if (lx + w > W - 8 * u && lx > 8 * u) {
      rows.push([]);
      lx = 8 * u;
    }
    rows[rows.length - 1].push({ x: lx, i: i, name: name });
    lx += w + 10 * u;
  }
  var legendTop = H - (6 + 18 * rows.length) * u;
  for (var row = 0; row < rows.length; ++row)
    for (var e = 0; e < rows[row].length; ++e) {
      var entry = rows[row][e];
      var y = legendTop + 18 * u * row;
      var key = VS_New(legend, "rect", { x: entry.x, y: y + 3 * u, width: 16 * u, height: 10 * u }, "vs-key");
      key.style.fill = VS_Rgb(entry.i);
      text(legend, entry.x + 21 * u, y + 13 * u, "vs-legendtext", entry.name);
    }
  var box = { x: 64 * u, y: 36 * u, width: 0, height: 0 };
  box.width = W - 12 * u - box.x;
  box.height = legendTop - 44 * u - box.y;
  var plot = VS_Part(element, "vs-plot");
  for (var k in box)
    plot.setAttribute(k, box[k].toFixed(1));
  var row40 = Math.max(2 * u, box.height / 40);
  var analog = null;
  var ordinal = 0;
  for (i = 0; i < curves.length; ++i) {
    if (curves[i].digital)
      curves[i].lane = box.y + box.height - (1.5 * row40) * ordinal++ - row40 / 2;
    else if (!analog)
      analog = curves[i];
  }
  var scale = analog || { minv: 0, maxv: 100, units: "", dp: 0 };
  var vscale = VS_Part(element, "vs-vscale");
  var tscale = VS_Part(element, "vs-tscale");
  var grid = VS_Part(element, "vs-grid");
  var seconds = (Number(graph.home_minutes) || 60) * 60;
  var span = VS_SpanRow(seconds);
  var steps = span[0];
  seconds = span[0] * span[1] * span[2];

  // The value scale of the curve last pointed at (the first analog one at first).
  function drawScale() {
    VS_Clear(vscale);
    // Labels 16 pixels apart at least: every one, every second, fifth or the ends.
    var every = [1, 2, 5, 10].find(function (n) { return n * box.height / 10 >= 16 * u; }) || 10;
    for (var j = 0; j <= 10; j += every) {
      var v = scale.minv + (scale.maxv - scale.minv) * j / 10;
      var label = text(vscale, box.x - 5 * u, box.y + box.height * (1 - j / 10) + 4.5 * u, "vs-ticklabel", "", "end");
      VS_SetRoom(label, 4 * u, box.x - 5 * u);
      VS_SetNumberText(label, VS_FormatDecimals(scale.dp), v);
    }
    text(vscale, 6 * u, box.y - 8 * u, "vs-units-label", scale.units || "");
  }
  drawScale();
  var points = null, from = 0, to = 0;
  var end = graph.live === false && graph.tstatic ? Date.parse(graph.tstatic) : NaN;
  function drawTime() {
    VS_Clear(tscale);
    VS_Clear(grid);
    VS_Grid(grid, box, 10, steps, true);
    var x = graph.live === false ? box.x + box.width / 2 : box.x + box.width - 1;
    VS_New(grid, "path", { d: "M " + x.toFixed(1) + " " + box.y + " v " + box.height }, "vs-now");
    var b = box.y + box.height;
    var ticks = "";
    var labelEvery = Math.ceil(44 * u / (box.width / steps));
    for (var j = 1; j < steps; ++j) {
      var tx = box.x + box.width - j * box.width / steps;
      ticks += "M " + tx.toFixed(1) + " " + b + " v " + 6 * u + " ";
      if (j - Math.floor(j / labelEvery) * labelEvery === 0)
        text(tscale, tx, b + 19 * u, "vs-ticklabel", "-" + j * span[1] + span[3], "middle");
    }
    VS_New(tscale, "path", { d: ticks }, "vs-tick");
    if (to) {
      text(tscale, box.x + box.width, b + 36 * u, "vs-endtime", VS_Day(to) + " " + VS_Clock(to), "end");
      text(tscale, box.x, b + 36 * u, "vs-endtime", VS_Day(from) + " " + VS_Clock(from), "start");
    }
  }
  drawTime();

  function drawCurves() {
    var group = VS_Part(element, "vs-curves");
    var bands = VS_Part(element, "vs-bands");
    VS_Clear(group);
    VS_Clear(bands);
    for (var j = 0; points && j < curves.length && j < points.length; ++j) {
      var c = curves[j];
      var path;
      if (c.digital) {
        // A lane: the line one row up while on, the band under it filled.
        var lane = { minv: 0, maxv: 1 };
        var laneBox = { x: box.x, y: c.lane - row40, width: box.width, height: row40 };
        var d = VS_CurvePath(points[j], lane, laneBox, from, to, function (r) { return r.v !== 0 ? 1 : 0; });
        path = VS_New(group, "path", { d: d.replace(/ L ([0-9.]+) /g, " H $1 V ") }, "vs-digitalcurve");
        var band = VS_New(bands, "path", { d: d ? d.replace(/ L ([0-9.]+) /g, " H $1 V ") + " V " +
          c.lane.toFixed(1) + " H " + (box.x).toFixed(1) + " Z" : "" }, "vs-band");
        band.style.fill = VS_Rgb(j, true);
      } else {
        var hi = VS_CurvePath(points[j], c, box, from, to, function (r) { return r.max; });
        var lo = VS_CurvePath(points[j], c, box, from, to, function (r) { return r.min; });
        if (hi && lo) {
          var back = lo.replace(/^M /, "").split(" L ").reverse().join(" L ");
          var hilo = VS_New(bands, "path", { d: hi + " L " + back + " Z" }, "vs-band");
          hilo.style.fill = VS_Rgb(j, true);
          hilo.style.opacity = "0.6";
        }
        path = VS_New(group, "path", { d: VS_CurvePath(points[j], c, box, from, to) });
      }
      path.style.stroke = VS_Rgb(j);
      path.addEventListener("mouseenter", (function (curve) {
        return function () {
          if (!curve.digital && curve !== scale) {
            scale = curve;
            drawScale();
          }
        };
      })(c));
    }
  }

  // The read-out: a cursor and the time and values under the pointer.
  var readout = VS_Part(element, "vs-readout");
  var cursor = VS_Part(readout, "vs-cursor");
  var tip = VS_Part(readout, "vs-tip");
  var tipText = VS_Part(readout, "vs-tiptext");
  tipText.style.fontSize = 13 * u + "px";
  var hit = VS_New(null, "rect", { x: box.x, y: box.y, width: box.width, height: box.height }, "vs-hit");
  element.insertBefore(hit, readout);
  function hover(ev) {
    var m = element.getScreenCTM();
    if (!m || !to)
      return;
    var p = new DOMPoint(ev.clientX, ev.clientY).matrixTransform(m.inverse());
    if (p.x < box.x || p.x > box.x + box.width || p.y < box.y || p.y > box.y + box.height) {
      readout.setAttribute("visibility", "hidden");
      return;
    }
    var t = from + (to - from) * (p.x - box.x) / box.width;
    VS_Clear(tipText);
    var lines = [VS_Day(t) + " " + VS_Clock(t)];
    for (var j = 0; points && j < curves.length && j < points.length; ++j) {
      var r = VS_Nearest(points[j], t);
      if (r)
        lines.push((curves[j].lable || curves[j].name) + ": " + VS_CurveValue(curves[j], r.v));
    }
    var widest = 0;
    for (j = 0; j < lines.length; ++j) {
      var span = VS_New(tipText, "tspan", { x: 0, dy: j ? 16 * u : 0 });
      span.textContent = lines[j];
      widest = Math.max(widest, lines[j].length);
    }
    var tw = (widest * 7.5 + 12) * u, th = (lines.length * 16 + 8) * u;
    var tx = p.x + 12 * u + tw > box.x + box.width ? p.x - 12 * u - tw : p.x + 12 * u;
    var ty = Math.max(box.y, Math.min(p.y, box.y + box.height - th));
    cursor.setAttribute("x1", p.x.toFixed(1));
    cursor.setAttribute("x2", p.x.toFixed(1));
    cursor.setAttribute("y1", String(box.y));
    cursor.setAttribute("y2", String(box.y + box.height));
    tip.setAttribute("x", tx.toFixed(1));
    tip.setAttribute("y", ty.toFixed(1));
    tip.setAttribute("width", tw.toFixed(1));
    tip.setAttribute("height", th.toFixed(1));
    tipText.setAttribute("transform", "translate(" + (tx + 6 * u).toFixed(1) + " " + (ty + 17 * u).toFixed(1) + ")");
    var spans = tipText.childNodes;
    for (j = 0; j < spans.length; ++j)
      spans[j].setAttribute("x", "0");
    readout.setAttribute("visibility", "visible");
  }
  element.addEventListener("mousemove", hover);
  element.addEventListener("mouseleave", function () { readout.setAttribute("visibility", "hidden"); });

  function load() {
    VS_LoadHistory("GetHistData", curves, seconds, isNaN(end) ? 0 : end, function (got, f, t, error) {
      VS_SetText(VS_Part(element, "vs-status"), error);
      from = f;
      to = t;
      if (got)
        points = got;
      drawTime();
      drawCurves();
      if (graph.live !== false && !VSEnded)
        setTimeout(load, VSHistPollMs);
    });
  }
  load();
}

// The small graph: its point's history over its minutes in a gridded plot.
function HistOne_Init() {
  var item = this;
  var element = VS_Element(item);
  if (!element)
    return;
  var label = VS_Part(element, "vs-label");
  VS_SetText(label, item.lable);
  // The value's room ends at the label (or the frame's left edge).
  var value = VS_Part(element, "vs-value");
  if (value)
    VS_SetRoom(value, label && item.lable ? Number(label.getAttribute("x")) + label.getComputedTextLength() + 8 : 4,
               Number(value.getAttribute("x")));
  var box = VS_Box(VS_Part(element, "vs-plot"));
  VS_Grid(VS_Part(element, "vs-grid"), box, 4, 4, false);
  function load() {
    VS_LoadHistory("GetHistDataLink", [item], (item.minutes > 0 ? item.minutes : 60) * 60, 0,
                   function (points, from, to, error) {
      var group = VS_Part(element, "vs-curves");
      if (points) {
        VS_Clear(group);
        VS_New(group, "path", { d: VS_CurvePath(points[0] || [], item, box, from, to) });
        var last = VSNoValue;
        var segments = points[0] || [];
        for (var s = 0; s < segments.length; ++s)
          if (segments[s].length)
            last = segments[s][segments[s].length - 1].v;
        if (error)
          VS_SetText(value, error);
        else
          VS_SetValueText(value, item, last);
      } else {
        VS_SetText(VS_Part(element, "vs-value"), error);
      }
      if (!VSEnded)
        setTimeout(load, VSHistPollMs);
    });
  }
  load();
}

// The whole page in the window, as the editor fits it into its canvas:
// centred across, from the top; below 800 x 600 that size's scale, scrolled.
function VS_FitPage() {
  var svg = document.getElementById("vspage");
  var box = svg && svg.viewBox && svg.viewBox.baseVal;
  if (!box || !(box.width > 0) || !(box.height > 0))
    return;
  // Around the drawing the page's colour, without its picture.
  document.body.style.backgroundColor = getComputedStyle(svg).backgroundColor;
  var s = Math.min(Math.max(innerWidth, 800) / box.width, Math.max(innerHeight, 600) / box.height);
  svg.style.width = Math.floor(box.width * s) + "px";
  svg.style.height = Math.floor(box.height * s) + "px";
}

// As in the editor, an item's texts end at its frame (its edge included).
function VS_ClipItems() {
  var svg = document.getElementById("vspage");
  var items = svg.querySelectorAll("#vspage > .vs-item");
  for (var i = 0; i < items.length; ++i) {
    var g = items[i];
    var b = VS_BoxIn(g, g.querySelector(".vs-panel, .vs-graphframe, .vs-groupface, .vs-linkbutton, .vs-textbox"));
    if (!b || !g.querySelector("text"))
      continue;
    var e = 2;
    var clip = VS_New(svg.querySelector("defs") || VS_New(svg, "defs", {}), "clipPath", { id: "vsclip" + i });
    VS_New(clip, "rect", { x: b.x - e, y: b.y - e, width: b.width + 2 * e, height: b.height + 2 * e });
    g.setAttribute("clip-path", "url(#vsclip" + i + ")");
  }
}

// ---- the preview

// The view's one close request stays open; its 503 says the preview has
// ended. Any other answer (the site let it go) or a lost connection, and it
// is asked again. A watch started later (the page shown again) replaces
// this one: an older one's answer is not read.
var VSWatch = 0;
function VS_WatchClose() {
  var watch = ++VSWatch;
  var again = function (ms) {
    setTimeout(function () {
      if (watch === VSWatch && !VSEnded)
        VS_WatchClose();
    }, ms);
  };
  fetch(VS_Base() + "ClosePending", { method: "POST", body: VSView, cache: "no-store" }).then(function (answer) {
    if (watch !== VSWatch)
      return;
    if (answer.status === 503)
      VS_Message("The preview has ended. Start it again from the page editor.", "end");
    else
      again(VSPollMs);
  }, function () {
    again(5 * VSPollMs);
  });
}

// Sent as the page goes (closed, reloaded, or left for another page); a
// keep-alive request outlives it.
function VS_TabClosing() {
  fetch(VS_Base() + "TabClosing", { method: "POST", body: VSView, keepalive: true }).catch(function () {});
}

// The page shown again from the browser's page cache (Back, Forward): the
// view makes itself known again.
function VS_PageShown(e) {
  if (e.persisted && !VSEnded)
    VS_WatchClose();
}

// A page whose size was never set still shows its items: the drawing is
// framed around them.
function VS_FitViewBox() {
  var svg = document.getElementById("vspage");
  if (!svg || !svg.viewBox || !svg.viewBox.baseVal)
    return;
  var box = svg.viewBox.baseVal;
  if (box.width > 0 && box.height > 0)
    return;
  var drawn = svg.getBBox();
  svg.setAttribute("viewBox", "0 0 " + Math.ceil(drawn.x + drawn.width + 10) + " " +
                   Math.ceil(drawn.y + drawn.height + 10));
}

function VS_Start() {
  VS_FitViewBox();
  VS_FitPage();
  window.addEventListener("resize", VS_FitPage);
  var items = typeof PageItems === "undefined" ? [] : PageItems;
  for (var i = 0; i < items.length; ++i)
    if (items[i] && items[i].Init)
      items[i].Init();
  VS_ClipItems();
  window.addEventListener("pagehide", VS_TabClosing);
  window.addEventListener("pageshow", VS_PageShown);
  var box = document.getElementById("vsmessage");
  if (box)
    box.addEventListener("click", VS_DismissMessage);
  VS_WatchClose();
  VS_PollValues();
}

if (document.readyState === "loading")
  document.addEventListener("DOMContentLoaded", VS_Start);
else
  VS_Start();
