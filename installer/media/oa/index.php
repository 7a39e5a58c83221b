<?php
// Stand-in for the web OA, which is installed over this tree. Its presence marks an intact tree.
header('Content-Type: text/plain');
echo "OA\n";
