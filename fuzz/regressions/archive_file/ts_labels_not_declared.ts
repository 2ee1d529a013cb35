3@problemName Undeclared
@classLabel true
@data
1,2,3:4,5,6:7,8,9:cat
1:2:3: dog 
