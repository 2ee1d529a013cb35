6﻿@problemName Motions
% three dimensions, the second read, gaps filled
@dimensions 3
@equalLength false
@missing true
@classLabel true Standing Running
@data
0.1,0.2,0.3,0.4:?,0.5,?,0.7,?,?:1,2,3,4:standing
1,2,3:4,NaN,6.5e-1:7,8,9:Running
