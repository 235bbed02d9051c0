var itemID0000 = {
id_name : "itemID0000",
};

var itemID0003 = {
id_name : "itemID0003",
textvalue : "Boiler room",
textsize : "35",
textbold : "true",
textrgb : "rgb(10,20,30)",
};
itemID0003.Init = Text_Init;

var itemID0004 = {
id_name : "itemID0004",
linkname : "Upstairs",
linkurl : "Floor2",
};
itemID0004.Init = Link_Init;

var itemID0005 = {
id_name : "itemID0005",
ctrl : "Plant",
comm : "RS485",
dev : 1,
name : "P3",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
};
itemID0005.UpdateValue = Numeric_UpdateValue;
itemID0005.MouseUpEvent = function(e) { Numeric_MouseClick(e, itemID0005); };
itemID0005.Init = Numeric_Init;

var itemID0006 = {
id_name : "itemID0006",
ctrl : "Plant",
comm : "RS485",
dev : 2,
name : "P3b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
};
itemID0006.UpdateValue = Numeric_UpdateValue;
itemID0006.MouseUpEvent = function(e) { Numeric_MouseClick(e, itemID0006); };
itemID0006.Init = Numeric_Init;

var itemID0007 = {
id_name : "itemID0007",
ctrl : "Plant",
comm : "RS485",
dev : 3,
name : "P4",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
};
itemID0007.UpdateValue = BarGraph_UpdateValue;
itemID0007.Init = BarGraph_Init;
itemID0007.MouseUpEvent = function(e) { BarGraph_MouseClick(e, itemID0007); };

var itemID0008 = {
id_name : "itemID0008",
ctrl : "Plant",
comm : "RS485",
dev : 4,
name : "P4b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
};
itemID0008.UpdateValue = BarGraph_UpdateValue;
itemID0008.Init = BarGraph_Init;
itemID0008.MouseUpEvent = function(e) { BarGraph_MouseClick(e, itemID0008); };

var itemID0009 = {
id_name : "itemID0009",
ctrl : "Plant",
comm : "RS485",
dev : 5,
name : "P5",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0009.UpdateValue = Digital_UpdateValue;
itemID0009.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0009); };
itemID0009.Init = Digital_Init;

var itemID0010 = {
id_name : "itemID0010",
ctrl : "Plant",
comm : "RS485",
dev : 6,
name : "P5b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0010.UpdateValue = Digital_UpdateValue;
itemID0010.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0010); };
itemID0010.Init = Digital_Init;

var itemID0011Pnt0 = {
ctrl : "Plant",
comm : "RS485",
dev : 4,
name : "Supply",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
readonly : false,
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
digital : false,
color : "black",
};
var itemID0011Pnt1 = {
ctrl : "Plant",
comm : "RS485",
dev : 4,
name : "Fan",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
readonly : false,
minv : -0.000000,
maxv : 20.000000,
deltav : 20,
digital : true,
color : "black",
};
var itemID0011Pnt2 = {
ctrl : "Plant",
comm : "RS485",
dev : 5,
name : "Return",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
readonly : false,
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
digital : false,
color : "blue",
};
var itemID0011Pnt3 = {
ctrl : "Plant",
comm : "RS485",
dev : 5,
name : "Pump",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
readonly : false,
minv : -2.500000,
maxv : 17.500000,
deltav : 20,
digital : true,
color : "blue",
};
let itemID0011 = {
name : "itemID0011",
home_minutes : 60,
live : true,
plottitle : "Temperatures",
height_adder : 29,
algcurves : [itemID0011Pnt0, itemID0011Pnt2, ],
dgtcurves : [itemID0011Pnt1, itemID0011Pnt3, ],
};
itemID0011.Init = Graph_Init;

var itemID0012 = {
id_name : "itemID0012",
ctrl : "Plant",
comm : "RS485",
dev : 7,
name : "P8",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
};
itemID0012.UpdateValue =  Gauge_UpdateValue;
itemID0012.Init =  Gauge_Init;
itemID0012.MouseUpEvent = function(e) { Gauge_MouseClick(e, itemID0012); };

var itemID0013 = {
id_name : "itemID0013",
ctrl : "Plant",
comm : "RS485",
dev : 8,
name : "P8b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
};
itemID0013.UpdateValue =  Gauge_UpdateValue;
itemID0013.Init =  Gauge_Init;
itemID0013.MouseUpEvent = function(e) { Gauge_MouseClick(e, itemID0013); };

var itemID0014 = {
id_name : "itemID0014",
ctrl : "Plant",
comm : "RS485",
dev : 9,
name : "P9",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
};
itemID0014.UpdateValue = HBarGraph_UpdateValue;
itemID0014.Init = HBarGraph_Init;
itemID0014.MouseUpEvent = function(e) { BarGraph_MouseClick(e, itemID0014); };

var itemID0015 = {
id_name : "itemID0015",
ctrl : "Plant",
comm : "RS485",
dev : 10,
name : "P9b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
};
itemID0015.UpdateValue = HBarGraph_UpdateValue;
itemID0015.Init = HBarGraph_Init;
itemID0015.MouseUpEvent = function(e) { BarGraph_MouseClick(e, itemID0015); };

var itemID0016 = {
id_name : "itemID0016",
ctrl : "Plant",
comm : "RS485",
dev : 11,
name : "P11",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0016.UpdateValue = Digital_UpdateValue;
itemID0016.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0016); };
itemID0016.Init = Digital_Init;

var itemID0017 = {
id_name : "itemID0017",
ctrl : "Plant",
comm : "RS485",
dev : 12,
name : "P11b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0017.UpdateValue = Digital_UpdateValue;
itemID0017.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0017); };
itemID0017.Init = Digital_Init;

var itemID0018 = {
id_name : "itemID0018",
ctrl : "Plant",
comm : "RS485",
dev : 13,
name : "P12",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0018.UpdateValue = Digital_UpdateValue;
itemID0018.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0018); };
itemID0018.Init = Digital_Init;

var itemID0019 = {
id_name : "itemID0019",
ctrl : "Plant",
comm : "RS485",
dev : 14,
name : "P12b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0019.UpdateValue = Digital_UpdateValue;
itemID0019.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0019); };
itemID0019.Init = Digital_Init;

var itemID0020 = {
id_name : "itemID0020",
ctrl : "Plant",
comm : "RS485",
dev : 15,
name : "P13",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0020.UpdateValue = Spinner_UpdateValue;
itemID0020.MouseUpEvent = function(e) { Spinner_MouseClick(e, itemID0020); };
itemID0020.Init = Spinner_Init;

var itemID0021 = {
id_name : "itemID0021",
ctrl : "Plant",
comm : "RS485",
dev : 16,
name : "P13b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0021.UpdateValue = Spinner_UpdateValue;
itemID0021.MouseUpEvent = function(e) { Spinner_MouseClick(e, itemID0021); };
itemID0021.Init = Spinner_Init;

var itemID0022 = {
id_name : "itemID0022",
ctrl : "Plant",
comm : "RS485",
dev : 17,
name : "P14",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0022.UpdateValue = Digital_UpdateValue;
itemID0022.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0022); };
itemID0022.Init = Digital_Init;

var itemID0023 = {
id_name : "itemID0023",
ctrl : "Plant",
comm : "RS485",
dev : 18,
name : "P14b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0023.UpdateValue = Digital_UpdateValue;
itemID0023.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0023); };
itemID0023.Init = Digital_Init;

var itemID0024 = {
id_name : "itemID0024",
ctrl : "Plant",
comm : "RS485",
dev : 19,
name : "P15",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0024.UpdateValue = Digital_UpdateValue;
itemID0024.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0024); };
itemID0024.Init = Digital_Init;

var itemID0025 = {
id_name : "itemID0025",
ctrl : "Plant",
comm : "RS485",
dev : 20,
name : "P15b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0025.UpdateValue = Digital_UpdateValue;
itemID0025.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0025); };
itemID0025.Init = Digital_Init;

var itemID0026 = {
id_name : "itemID0026",
ctrl : "Plant",
comm : "RS485",
dev : 21,
name : "P16",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0026.UpdateValue = Digital_UpdateValue;
itemID0026.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0026); };
itemID0026.Init = Digital_Init;

var itemID0027 = {
id_name : "itemID0027",
ctrl : "Plant",
comm : "RS485",
dev : 22,
name : "P16b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0027.UpdateValue = Digital_UpdateValue;
itemID0027.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0027); };
itemID0027.Init = Digital_Init;

var itemID0028 = {
id_name : "itemID0028",
ctrl : "Plant",
comm : "RS485",
dev : 23,
name : "P17",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
slientalarm : false,
alarmlable : ["High", "Low", "Fault", ],
};
itemID0028.UpdateValue = Alarm_UpdateValue;
itemID0028.Init = Alarm_Init;

var itemID0029 = {
id_name : "itemID0029",
ctrl : "Plant",
comm : "RS485",
dev : 24,
name : "P18",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0029.UpdateValue = Digital_UpdateValue;
itemID0029.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0029); };
itemID0029.Init = Digital_Init;

var itemID0030 = {
id_name : "itemID0030",
ctrl : "Plant",
comm : "RS485",
dev : 25,
name : "P18b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0030.UpdateValue = Digital_UpdateValue;
itemID0030.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0030); };
itemID0030.Init = Digital_Init;

var itemID0031 = {
id_name : "itemID0031",
ctrl : "Plant",
comm : "RS485",
dev : 26,
name : "P19",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0031.UpdateValue = Digital_UpdateValue;
itemID0031.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0031); };
itemID0031.Init = Digital_Init;

var itemID0032 = {
id_name : "itemID0032",
ctrl : "Plant",
comm : "RS485",
dev : 27,
name : "P19b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
};
itemID0032.UpdateValue = Digital_UpdateValue;
itemID0032.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0032); };
itemID0032.Init = Digital_Init;

var itemID0033 = {
id_name : "itemID0033",
ctrl : "Plant",
comm : "RS485",
dev : 28,
name : "P20",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
textsize : "30",
textbold : "true",
textrgb : "rgb(0,0,0)",
txttable : [{v:0, txt:"Off"},{v:1, txt:"On"},{v:2, txt:"Fault, latched"},],
};
itemID0033.Init = DnyText_Init;
itemID0033.UpdateValue = DnyText_UpdateValue;

var itemID0034 = {
id_name : "itemID0034",
ctrl : "Plant",
comm : "RS485",
dev : 29,
name : "P20b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
textsize : "30",
textbold : "true",
textrgb : "rgb(0,0,0)",
txttable : [{v:0, txt:"Off"},{v:1, txt:"On"},{v:2, txt:"Fault, latched"},],
};
itemID0034.Init = DnyText_Init;
itemID0034.UpdateValue = DnyText_UpdateValue;

var itemID0035 = {
id_name : "itemID0035",
ctrl : "Plant",
comm : "RS485",
dev : 30,
name : "P21",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : true,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
minutes : 15,
};
itemID0035.Init = HistOne_Init;

var itemID0036 = {
id_name : "itemID0036",
ctrl : "Plant",
comm : "RS485",
dev : 31,
name : "P21b",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : true,
hidewhenoff : false,
autoscale : false,
color1 : 16711680,
color2 : 65280,
color3 : 255,
threshold1 : 20.000000,
threshold2 : 80.000000,
minutes : 15,
};
itemID0036.Init = HistOne_Init;

var itemID0037 = {
id_name : "itemID0037",
ctrl : "Plant",
comm : "RS485",
dev : 32,
name : "P22",
descText : "Description",
units : "degC",
dp : 1,
lable : "Label",
minv : 0.000000,
maxv : 100.000000,
deltav : 100.000000,
readonly : false,
nodecoration : false,
hidewhenoff : false,
autoscale : false,
};
itemID0037.UpdateValue = Digital_UpdateValue;
itemID0037.MouseUpEvent = function(e) { Digital_MouseClick(e, itemID0037); };
itemID0037.Init = Digital_Init;

var PageItems = [itemID0003, itemID0004, itemID0005, itemID0006, itemID0007, itemID0008, itemID0009, itemID0010, itemID0011, itemID0012, itemID0013, itemID0014, itemID0015, itemID0016, itemID0017, itemID0018, itemID0019, itemID0020, itemID0021, itemID0022, itemID0023, itemID0024, itemID0025, itemID0026, itemID0027, itemID0028, itemID0029, itemID0030, itemID0031, itemID0032, itemID0033, itemID0034, itemID0035, itemID0036, itemID0037];
var GetVItems = [itemID0005, itemID0006, itemID0007, itemID0008, itemID0009, itemID0010, itemID0012, itemID0013, itemID0014, itemID0015, itemID0016, itemID0017, itemID0018, itemID0019, itemID0020, itemID0021, itemID0022, itemID0023, itemID0024, itemID0025, itemID0026, itemID0027, itemID0028, itemID0029, itemID0030, itemID0031, itemID0032, itemID0033, itemID0034, itemID0037];
var UpdateHistItems = [itemID0011];
var UpdateHistSmallItems = [itemID0035, itemID0036];
var __sitename = "The Site";
// The page's library (a stand-in for tests).
var __progress = "100%";
var __literal = "%s %d";
function PageInit() {
  for (var i = 0; i < PageItems.length; ++i)
    if (PageItems[i].Init) PageItems[i].Init();
}
