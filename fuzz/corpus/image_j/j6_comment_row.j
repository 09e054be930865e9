J6
# one row
3 1
 0ÿð 