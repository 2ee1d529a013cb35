<@problemName Channels
@dimensions 3
@classLabel true up down
@data
1,?,3,?,?:?,2,nan(0123456789abcdef),4:5,6:up
?,?:7,8,9,?:1:down
