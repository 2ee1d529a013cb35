0# GunPoint, as the archive ships it (shortened)
@problemName GunPoint
@timeStamps false
@univariate true
@classLabel true 1 2
@data
-0.64789,-0.64199,-0.63864,-0.63804,-0.63875,-0.63870:2
-0.77835,-0.77828,-0.77715,-0.77768,-0.77001,-0.76673:1
